import type { ReactNode } from "react";
import "./ModalDialog.css";

export interface ModalDialogProps {
  /** What the backdrop and the panel of this dialog do differently: dimming, width, ground. */
  backdropClassName: string;
  panelClassName: string;
  label: string;
  testId: string;
  children: ReactNode;
}

/** The settings dialog's and the help guide's backdrop over the whole window, with the panel centred on it. */
export function ModalDialog({ backdropClassName, panelClassName, label, testId, children }: ModalDialogProps) {
  return (
    <div className={`modal-backdrop ${backdropClassName}`} data-testid={testId}>
      <div className={`modal-panel ${panelClassName}`} role="dialog" aria-modal="true" aria-label={label}>
        {children}
      </div>
    </div>
  );
}
