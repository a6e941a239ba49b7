// Text forms of generation parameters in the information panel.

/** The workflow JSON re-indented by two spaces; unparseable text unchanged. */
export function formatWorkflow(raw: string): string {
  try {
    return JSON.stringify(JSON.parse(raw), null, 2);
  } catch {
    return raw;
  }
}

export function isNonEmptyText(value: string | null | undefined): value is string {
  return typeof value === "string" && value.length > 0;
}
