import { transport } from "./transport";

/**
 * Shows a modal OK/Cancel question and waits for the answer. True only for
 * OK; Cancel, closing the question or any failure count as no.
 */
export async function confirmAction(message: string, title: string | null = "Tessary"): Promise<boolean> {
  try {
    const answer = await transport().invoke("plugin:dialog|message", {
      message,
      title,
      kind: "warning",
      buttons: "OkCancel",
    });
    return answer === true;
  } catch {
    return false;
  }
}
