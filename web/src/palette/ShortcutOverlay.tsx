/** The shortcut overlay: the shell commands grouped by section, shown while its flag is set. */
import { commandKeyName, keyCaps } from '../ui/keyWords';
import { Modal } from '../ui/Modal';
import type { ShellCommand, ShellSection } from './shellCommands';

export interface ShortcutOverlayProps {
  shown: boolean;
  onClose(): void;
  /** The pointer moved over the panel (told again on every move there). */
  onPointerEnter(): void;
  onPointerLeave(): void;
  shellCommands: ShellCommand[];
}

const SECTION_ORDER: ShellSection[] = ['General', 'Editor', 'Navigation', 'Vault'];

export function ShortcutOverlay({
  shown,
  onClose,
  onPointerEnter,
  onPointerLeave,
  shellCommands,
}: ShortcutOverlayProps) {
  if (!shown) return null;
  const sections = SECTION_ORDER.map((section) => ({
    section,
    commands: shellCommands.filter((c) => c.section === section),
  })).filter((s) => s.commands.length > 0);
  return (
    <Modal
      backdropClassName="shortcut-palette-backdrop"
      backdropTestId="shortcut-overlay"
      className="shortcut-palette"
      label="Keyboard Shortcuts"
      onClose={onClose}
      // Only a pointer moved onto the panel is over it: one resting where the panel appears has
      // not come to use it, and must not keep it open when the key is released.
      onMouseMove={(e) => {
        if (e.movementX !== 0 || e.movementY !== 0) onPointerEnter();
      }}
      onMouseLeave={onPointerLeave}
    >
      <h2 className="shortcut-palette-title">Keyboard Shortcuts</h2>
      <div className="shortcut-palette-content">
        {sections.map(({ section, commands }) => (
          <div key={section} className="shortcut-section">
            <div className="shortcut-section-header">{section}</div>
            {commands.map((command) => {
              const action = command.action;
              return (
                <div
                  key={command.label}
                  className={action ? 'shortcut-row clickable' : 'shortcut-row'}
                  onClick={
                    action
                      ? () => {
                          onClose();
                          requestAnimationFrame(() => action());
                        }
                      : undefined
                  }
                >
                  <span className="shortcut-keys">
                    {keyCaps(command.keys).map((key, i) => (
                      <kbd key={i} className="shortcut-keycap">
                        {key}
                      </kbd>
                    ))}
                  </span>
                  <span className="shortcut-label">{command.label}</span>
                </div>
              );
            })}
          </div>
        ))}
      </div>
      <div className="shortcut-palette-footer">Hold {commandKeyName()} to keep open</div>
    </Modal>
  );
}
