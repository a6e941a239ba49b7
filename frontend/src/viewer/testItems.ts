// Viewer test records: named files in one folder, on top of the shared factories.
import { makeItem, makeMetadata } from "../test/makeItem";
import type { GenerationMetadata, MediaItem, MediaType } from "../types";

const EXT: Record<MediaType, string> = { image: "png", video: "webm", audio: "wav", text: "txt", other: "bin" };

/** An item with id `id` whose file is /home/me/art/<id>.<extension of its kind>. */
export function mediaItem(id: string, overrides: Partial<MediaItem> = {}): MediaItem {
  const extension = overrides.extension ?? EXT[overrides.media_type ?? "image"];
  const fileName = overrides.file_name ?? `${id}.${extension}`;
  return makeItem({ id, path: `/home/me/art/${fileName}`, file_size: 2_516_582, width: 1024, height: 768, ...overrides });
}

export function generation(overrides: Partial<GenerationMetadata> = {}): GenerationMetadata {
  return makeMetadata({
    positive_prompt: "a lighthouse at dusk",
    negative_prompt: "blurry",
    model_name: "dreamshaper_8",
    seed: "1234",
    steps: 30,
    sampler: "DPM++ 2M",
    cfg_scale: 7.5,
    ...overrides,
  });
}
