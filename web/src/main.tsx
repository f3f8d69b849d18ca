/**
 * The entry script, kept to what must happen first: the boot's first question goes out before the
 * rest of the web UI is fetched and parsed, so the back end answers it while React loads and draws.
 * The stylesheet stays with the entry, so the document is styled before anything is drawn.
 */
import { readLastVaultPathEarly } from './app/earlyLastVault';
import { isInsideShell } from './ipc/transport';
import './styles/index.css';

if (isInsideShell(window)) readLastVaultPathEarly();

// The native token layer is on for the whole life of the page.
document.documentElement.classList.add('nl-native');

void import('./mountApp').then(({ mountApp }) => mountApp());
