import { UpdateController } from '../updater/controller';

/** An update controller that never finds an update, for screens that only need one to exist. */
export function idleUpdater(): UpdateController {
  return new UpdateController({
    check: () => Promise.resolve(null),
    download: () => Promise.resolve(),
    install: () => Promise.resolve(),
    close: () => Promise.resolve(),
    mayRestart: () => true,
    restart: () => Promise.resolve(),
  });
}
