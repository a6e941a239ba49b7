import type { ReactNode } from "react";
import { Button } from "../ui/Button";
import { PanelHeader } from "../ui/PanelHeader";
import "./ModalDialog.css";

export interface ModalDialogProps {
  testId: string;
  label: string;
  /** Each part's own class, for what this dialog does differently: dimming, width, spacing, ground. */
  classes: { backdrop: string; panel: string; header: string; footer: string };
  /** The header's title: its text beside `icon`, or the dialog's own block. */
  title: ReactNode;
  icon?: ReactNode;
  closeLabel?: string;
  closeTitle?: string;
  /** What the footer shows left of its close button. */
  footerNote?: ReactNode;
  onClose: () => void;
  /** The body. */
  children: ReactNode;
}

/**
 * The settings dialog's and the help guide's frame: a backdrop over the whole
 * window and, centred on it, the panel with its header, the body and a footer
 * whose button closes it.
 */
export function ModalDialog(p: ModalDialogProps) {
  return (
    <div className={`modal-backdrop ${p.classes.backdrop}`} data-testid={p.testId}>
      <div className={`modal-panel ${p.classes.panel}`} role="dialog" aria-modal="true" aria-label={p.label}>
        <PanelHeader
          className={p.classes.header}
          icon={p.icon}
          title={p.title}
          closeIconSize={18}
          closeLabel={p.closeLabel}
          closeTitle={p.closeTitle}
          onClose={p.onClose}
        />
        {p.children}
        <div className={p.classes.footer}>
          {p.footerNote}
          <Button className="modal-panel__close" onClick={p.onClose}>
            閉じる
          </Button>
        </div>
      </div>
    </div>
  );
}
