/**
 * Toast notices: `showToast` hands a toast to every mounted host; a host shows it for 3 s.
 * A toast shown while no host is mounted is lost.
 */
import { useEffect, useState } from 'react';

import { SynapseIcon } from './icons';

export type ToastType = 'success' | 'warning' | 'error';

export interface Toast {
  id: number;
  message: string;
  type: ToastType;
}

export const TOAST_LIFETIME_MS = 3000;

type Host = (toast: Toast) => void;
const hosts = new Set<Host>();
let nextId = 1;

export function showToast(message: string, type: ToastType = 'success'): void {
  const toast: Toast = { id: nextId++, message, type };
  for (const host of [...hosts]) host(toast);
}

function ToastIcon({ type }: { type: ToastType }) {
  if (type === 'success')
    return <SynapseIcon name="CheckCircle" size={14} strokeWidth={1.8} color="var(--nl-teal)" />;
  if (type === 'warning')
    return <SynapseIcon name="AlertTriangle" size={14} strokeWidth={1.8} color="var(--nl-warning)" />;
  return <SynapseIcon name="XCircle" size={14} strokeWidth={1.8} color="var(--nl-danger)" />;
}

/** The stack of toasts; the frame mounts one at the root. */
export function ToastHost() {
  const [toasts, setToasts] = useState<Toast[]>([]);

  useEffect(() => {
    const timers = new Set<ReturnType<typeof setTimeout>>();
    const host: Host = (toast) => {
      setToasts((list) => [...list, toast]);
      const timer = setTimeout(() => {
        timers.delete(timer);
        setToasts((list) => list.filter((t) => t.id !== toast.id));
      }, TOAST_LIFETIME_MS);
      timers.add(timer);
    };
    hosts.add(host);
    return () => {
      hosts.delete(host);
      for (const timer of timers) clearTimeout(timer);
    };
  }, []);

  if (toasts.length === 0) return null;
  return (
    <div className="toast-container">
      {toasts.map((toast) => (
        <div
          key={toast.id}
          className={`toast toast-${toast.type}`}
          role={toast.type === 'error' ? 'alert' : 'status'}
        >
          <ToastIcon type={toast.type} />
          <span className="toast-message">{toast.message}</span>
        </div>
      ))}
    </div>
  );
}
