import type { GenerationMetadata, MediaItem } from "../types";

let counter = 0;

/** A catalogue item for tests; `path` decides the name, folder and extension unless given. */
export function makeItem(overrides: Partial<MediaItem> & { path?: string } = {}): MediaItem {
  const path = overrides.path ?? `/media/item-${++counter}.png`;
  const slash = path.lastIndexOf("/");
  const file_name = path.slice(slash + 1);
  const dot = file_name.lastIndexOf(".");
  return {
    id: overrides.id ?? `id:${path}`,
    path,
    file_name,
    directory: slash > 0 ? path.slice(0, slash) : "/",
    extension: dot > 0 ? file_name.slice(dot + 1) : "",
    media_type: "image",
    file_size: 1024,
    created_at: 1_700_000_000,
    modified_at: 1_700_000_000,
    width: 1024,
    height: 1024,
    duration_seconds: null,
    has_metadata: false,
    is_favorite: false,
    rating: 0,
    metadata: null,
    ...overrides,
  };
}

export function makeMetadata(overrides: Partial<GenerationMetadata> = {}): GenerationMetadata {
  return {
    tool_type: "sdwebui",
    positive_prompt: null,
    negative_prompt: null,
    model_name: null,
    loras: [],
    seed: null,
    steps: null,
    sampler: null,
    cfg_scale: null,
    raw_workflow_json: null,
    raw_parameters_text: null,
    tags: [],
    ...overrides,
  };
}
