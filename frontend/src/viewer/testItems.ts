// Records for the viewer's component tests.
import type { GenerationMetadata, MediaItem, MediaType } from "../types";

const EXT: Record<MediaType, string> = { image: "png", video: "webm", audio: "wav", text: "txt", other: "bin" };

export function mediaItem(id: string, overrides: Partial<MediaItem> = {}): MediaItem {
  const kind = overrides.media_type ?? "image";
  const extension = overrides.extension ?? EXT[kind];
  const file_name = overrides.file_name ?? `${id}.${extension}`;
  const directory = overrides.directory ?? "/home/me/art";
  return {
    id,
    path: `${directory}/${file_name}`,
    file_name,
    directory,
    extension,
    media_type: kind,
    file_size: 2_516_582,
    created_at: 1_700_000_000,
    modified_at: 1_700_000_000,
    width: 1024,
    height: 768,
    duration_seconds: null,
    has_metadata: false,
    is_favorite: false,
    rating: 0,
    metadata: null,
    ...overrides,
  };
}

export function generation(overrides: Partial<GenerationMetadata> = {}): GenerationMetadata {
  return {
    tool_type: "sdwebui",
    positive_prompt: "a lighthouse at dusk",
    negative_prompt: "blurry",
    model_name: "dreamshaper_8",
    loras: [],
    seed: 1234,
    steps: 30,
    sampler: "DPM++ 2M",
    cfg_scale: 7.5,
    raw_workflow_json: null,
    raw_parameters_text: null,
    tags: [],
    ...overrides,
  };
}
