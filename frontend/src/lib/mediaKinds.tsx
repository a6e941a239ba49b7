// How each media kind is shown wherever the page names one: the sidebar's
// kind rows, the filter chips and the header title, the tiles' badges and
// cards.
import { FileText, Image, Music, Video, type LucideIcon } from "lucide-react";
import type { MediaType } from "../types";

export type ShownKind = Exclude<MediaType, "other">;

export interface KindLook {
  icon: LucideIcon;
  color: string;
  name: string;
}

export const MEDIA_KINDS: Readonly<Record<ShownKind, KindLook>> = {
  image: { icon: Image, color: "var(--kind-image)", name: "画像" },
  video: { icon: Video, color: "var(--kind-video)", name: "動画" },
  audio: { icon: Music, color: "var(--kind-audio)", name: "音声" },
  text: { icon: FileText, color: "var(--kind-text)", name: "テキスト" },
};

/** The look of a kind, or null for one the page has none for (a stored selection may hold any text). */
export function kindLook(kind: string | null | undefined): KindLook | null {
  return kind != null && Object.prototype.hasOwnProperty.call(MEDIA_KINDS, kind) ? MEDIA_KINDS[kind as ShownKind] : null;
}

/** The kind's icon in its colour. */
export function KindIcon({ kind, size }: { kind: ShownKind; size: number }) {
  const { icon: Icon, color } = MEDIA_KINDS[kind];
  return <Icon size={size} color={color} />;
}
