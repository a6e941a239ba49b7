import { FileQuestionMark, Folder, Heart, Image, Search, Sparkles, Tag, Zap } from "lucide-react";
import type { ReactNode } from "react";
import { kindLook } from "../lib/mediaKinds";
import type { ChipSpec } from "./headerRules";

export function chipIcon(chip: ChipSpec): ReactNode {
  switch (chip.kind) {
    case "query":
      return <Search size={11} color="var(--accent)" />;
    case "folder":
      return <Folder size={11} color="var(--accent)" />;
    case "temp_folder":
      return <Zap size={11} color="var(--temp)" />;
    case "media": {
      const look = kindLook(chip.value);
      return look ? <look.icon size={11} color={look.color} /> : <Image size={11} color="var(--text-secondary)" />;
    }
    case "ext":
      return <Tag size={11} color="var(--accent)" />;
    case "favorites":
      return <Heart size={11} color="var(--favorite)" fill="var(--favorite)" />;
    case "with_metadata":
      return <Sparkles size={11} color="var(--accent)" />;
    case "without_metadata":
      return <FileQuestionMark size={11} color="var(--amber-400)" />;
  }
}
