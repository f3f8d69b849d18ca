// The fake cloud, the bridge signed in against it and Chromium for one end-to-end file of the
// account screens, like `vaultSuite` for a file without a cloud.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before } from 'node:test';

import { startFakeCloud } from './fakeCloud.mjs';
import { launchBrowser, startBridge } from './harness.mjs';

/**
 * A fresh folder `noteloom-<name>-e2e-*` whose `data/` holds the bridge's per-user files. Before
 * the file's tests the fake cloud starts, then the bridge against it, then Chromium unless
 * `browser` is false, and then `prepare()` seeds the cloud or signs in; after them all three stop
 * and the folder is removed. `cloud`, `bridge` and `chromium` are set from then on. (The file's
 * own `before` hooks would run alongside this one, not after it, hence `prepare`.)
 */
export function cloudSuite(name, { browser = true, prepare = async () => {} } = {}) {
  const work = mkdtempSync(join(tmpdir(), `noteloom-${name}-e2e-`));
  const suite = {
    work,
    dataDir: join(work, 'data'),
    cloud: undefined,
    bridge: undefined,
    chromium: undefined,
  };
  before(async () => {
    suite.cloud = await startFakeCloud();
    suite.bridge = await startBridge({ dataDir: suite.dataDir, env: suite.cloud.bridgeEnv });
    if (browser) suite.chromium = await launchBrowser();
    await prepare();
  });
  after(async () => {
    await suite.chromium?.close();
    await suite.bridge?.stop();
    await suite.cloud?.stop();
    rmSync(work, { recursive: true, force: true });
  });
  return suite;
}
