// What the desktop window scripts share: polling, a free loopback port, child processes, the fake cloud
// and a signed-in vault, and the `noteloom` window started under WebKitWebDriver (NOTELOOM_AUTOMATION=1)
// with a session whose page they drive.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Polls `read` until it resolves to something truthy; fails naming `what` after `ms`. */
export async function until(read, what, ms = 20000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await read().catch(() => null);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`Timed out waiting for ${what}.`);
    await sleep(200);
  }
}

export const freePort = () =>
  new Promise((resolve) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });

/**
 * Starts WebKitWebDriver with `env` over the process's own environment and opens a session on
 * `binary`'s window. `close` ends the session (which closes the window) and the driver; it may be
 * called more than once.
 */
export async function openWindowUnderWebDriver(binary, env) {
  const port = await freePort();
  const driver = spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...env, NOTELOOM_AUTOMATION: '1' },
    stdio: 'ignore',
  });
  let session;

  async function call(method, path, body) {
    const response = await fetch(`http://127.0.0.1:${port}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const reply = await response.json();
    if (reply.value?.error) throw new Error(`${path}: ${reply.value.message}`);
    return reply.value;
  }

  async function close() {
    if (session) await call('DELETE', `/session/${session}`).catch(() => {});
    session = undefined;
    if (driver.exitCode !== null || driver.signalCode !== null) return;
    driver.kill('SIGTERM');
    await new Promise((resolve) => driver.once('exit', resolve));
  }

  try {
    await until(() => call('GET', '/status').then(() => true), 'WebKitWebDriver to start', 5000);
    const created = await call('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: [] } } },
    });
    session = created.sessionId;
  } catch (error) {
    await close();
    throw error;
  }

  /** A WebDriver command on the session: `path` is below `/session/<id>`. */
  const command = (method, path, body) => call(method, `/session/${session}${path}`, body);
  /** Runs a script (text, or a function sent as its source) in the page; resolves to its result. */
  const run = (script, ...args) =>
    command('POST', '/execute/sync', {
      script: typeof script === 'function' ? `return (${script})(...arguments);` : script,
      args,
    });
  /** Runs an async function in the page; resolves to what it resolves to. */
  const runAsync = (fn, ...args) =>
    command('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
      (${fn})(...[...arguments].slice(0, -1)).then(done, (e) => done({ failed: String(e) }));`,
      args,
    });
  /** Polls `script` in the page until it returns something truthy. */
  const inPage = (script, what, ms) => until(() => run(script), what, ms);
  /** The WebDriver reference of the first element matching `css`. */
  const element = async (css) =>
    Object.values(await command('POST', '/element', { using: 'css selector', value: css }))[0];

  return { command, run, runAsync, inPage, element, close };
}

/**
 * Starts `command` and adds it to `children`; resolves with the first match of `pattern` in its
 * standard output.
 */
export function startProcess(children, command, args, env, pattern) {
  const child = spawn(command, args, {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  children.push(child);
  let output = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${command} did not start in time.`)), 15000);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const match = output.match(pattern);
      if (match) {
        clearTimeout(timer);
        resolve({ child, found: match[1] });
      }
    });
    child.on('error', (error) => reject(new Error(`${command} could not start: ${error.message}`)));
    child.on('exit', (code) => reject(new Error(`${command} exited with ${code}.`)));
  });
}

/** Ends a child process started here, if it still runs. */
export async function stopProcess(child) {
  if (child.pid === undefined || child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  await new Promise((resolve) => child.once('exit', resolve));
}

/**
 * Posts `body` as JSON to `url` (a control route of the fake cloud, or a bridge command with the
 * bridge's `token`) and resolves with the reply; an error reply fails naming the route.
 */
export async function postJson(url, body, token) {
  const response = await fetch(url, {
    method: 'POST',
    headers: { 'content-type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  });
  const reply = await response.json();
  if (!response.ok || reply.error) throw new Error(`${url}: ${reply.error ?? response.status}`);
  return reply;
}

/** Starts the fake cloud and adds it to `children`; resolves with its address. */
export async function startFakeCloud(children, fakeCloudBinary) {
  const cloud = await startProcess(
    children,
    fakeCloudBinary,
    [],
    {},
    /NoteLoom fake cloud listening on (\S+)/,
  );
  return cloud.found;
}

/**
 * Signs `vault` in at the fake cloud through the development bridge on the window's data folder
 * (`env`) and remembers it as the last vault, then stops the bridge: the window then boots straight
 * into the signed-in workspace.
 */
export async function signInThroughBridge(children, binary, env, { vault, email, password, deviceName }) {
  const bridge = await startProcess(children, binary, ['--serve'], env, /NoteLoom bridge listening on (\S+)/);
  const address = new URL(bridge.found);
  const token = address.searchParams.get('token');
  try {
    await postJson(
      `${address.origin}/ipc/sync_connect`,
      { vaultPath: vault, email, password, deviceName },
      token,
    );
    await postJson(`${address.origin}/ipc/write_last_vault_path`, { vaultPath: vault }, token);
  } finally {
    await stopProcess(bridge.child);
  }
}
