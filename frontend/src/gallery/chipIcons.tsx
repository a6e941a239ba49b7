import { FileQuestionMark, FileText, Folder, Heart, Image, Music, Search, Sparkles, Tag, Video, Zap } from "lucide-react";
import type { ReactNode } from "react";
import type { ChipSpec } from "./headerRules";

const MEDIA_ICONS: Record<string, ReactNode> = {
  image: <Image size={11} color="#38bdf8" />,
  video: <Video size={11} color="#34d399" />,
  audio: <Music size={11} color="#fbbf24" />,
  text: <FileText size={11} color="#818cf8" />,
};

export function chipIcon(chip: ChipSpec): ReactNode {
  switch (chip.kind) {
    case "query":
      return <Search size={11} color="#60cdff" />;
    case "folder":
      return <Folder size={11} color="#60cdff" />;
    case "temp_folder":
      return <Zap size={11} color="#fbbf24" />;
    case "media":
      return MEDIA_ICONS[chip.value ?? ""] ?? <Image size={11} color="#a6a6a6" />;
    case "ext":
      return <Tag size={11} color="#60cdff" />;
    case "favorites":
      return <Heart size={11} color="#fb7185" fill="#fb7185" />;
    case "with_metadata":
      return <Sparkles size={11} color="#60cdff" />;
    case "without_metadata":
      return <FileQuestionMark size={11} color="#fbbf24" />;
  }
}
