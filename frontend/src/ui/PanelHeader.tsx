import { X } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "./Button";
import "./PanelHeader.css";

export interface PanelHeaderProps {
  /** The panel's own class, for what its header does differently (spacing, ground, line). */
  className: string;
  /** With `icon`, the title's text; without, the panel's own title block. */
  title: ReactNode;
  icon?: ReactNode;
  onClose: () => void;
  closeIconSize: number;
  closeLabel?: string;
  closeTitle?: string;
}

/** The top row of the help guide, the settings dialog and the viewer's information panel: a title and a close button. */
export function PanelHeader({ className, title, icon, onClose, closeIconSize, closeLabel, closeTitle }: PanelHeaderProps) {
  return (
    <div className={`panel-header ${className}`}>
      {icon ? (
        <div className="panel-header__title">
          {icon}
          <span>{title}</span>
        </div>
      ) : (
        title
      )}
      <Button
        className="panel-header__close"
        aria-label={closeLabel}
        title={closeTitle}
        icon={<X size={closeIconSize} />}
        onClick={onClose}
      />
    </div>
  );
}
