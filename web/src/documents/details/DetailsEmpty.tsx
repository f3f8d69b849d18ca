/** The centred state block of the details dialog: loading, unavailable and empty lists. */
import type { ReactNode } from 'react';

import { SynapseIcon, type IconName } from '../../ui/icons';

export function DetailsEmpty({
  title,
  text,
  icon,
  spinning = false,
  compact = false,
}: {
  title: string;
  text: ReactNode;
  icon?: IconName;
  spinning?: boolean;
  compact?: boolean;
}) {
  return (
    <div className={compact ? 'nl-details-empty is-compact' : 'nl-details-empty'}>
      {spinning ? (
        <SynapseIcon name="Loader2" size={28} className="nl-details-spin" />
      ) : (
        icon && <SynapseIcon name={icon} size={28} />
      )}
      <h3>{title}</h3>
      <p>{text}</p>
    </div>
  );
}
