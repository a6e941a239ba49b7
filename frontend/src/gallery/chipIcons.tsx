import { FileQuestionMark, FileText, Folder, Heart, Image, Music, Search, Sparkles, Tag, Video, Zap } from "lucide-react";
import type { ReactNode } from "react";
import type { ChipSpec } from "./headerRules";

const MEDIA_ICONS: Record<string, ReactNode> = {
  image: <Image size={11} color="var(--kind-image)" />,
  video: <Video size={11} color="var(--kind-video)" />,
  audio: <Music size={11} color="var(--kind-audio)" />,
  text: <FileText size={11} color="var(--kind-text)" />,
};

export function chipIcon(chip: ChipSpec): ReactNode {
  switch (chip.kind) {
    case "query":
      return <Search size={11} color="var(--accent)" />;
    case "folder":
      return <Folder size={11} color="var(--accent)" />;
    case "temp_folder":
      return <Zap size={11} color="var(--temp)" />;
    case "media":
      return MEDIA_ICONS[chip.value ?? ""] ?? <Image size={11} color="var(--text-secondary)" />;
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
