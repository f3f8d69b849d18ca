/**
 * The last opened vault, on its own: the entry script asks for it before the rest of the web UI
 * loads, so this module keeps that script down to the IPC client.
 */
import { invoke } from './client';
import type { VaultPath } from './paths';

export const readLastVaultPath = () => invoke<VaultPath | null>('read_last_vault_path');
