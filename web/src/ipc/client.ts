/** The process-wide IPC client: `invoke` a back-end command, `listen` to a back-end event. */
import { pickTransport, type EventHandler, type Transport } from './transport';

let transport: Transport | null = null;

function current(): Transport {
  transport ??= pickTransport(window);
  return transport;
}

export function invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  return current().invoke<T>(command, args);
}

export function listen(event: string, handler: EventHandler): () => void {
  return current().listen(event, handler);
}

/** Replaces the transport (tests). */
export function setTransportForTesting(next: Transport | null): void {
  transport = next;
}
