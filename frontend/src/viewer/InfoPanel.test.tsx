import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createShellTransport, setTransport } from "../shell/transport";
import { installFakeTransport } from "../test/fakeTransport";
import { InfoPanel } from "./InfoPanel";
import { generation, mediaItem } from "./testItems";
import type { MediaItem } from "../types";

const NONE = "AI生成メタデータは見つかりませんでした";
const LOADING = "メタデータ読み込み中...";

function renderPanel(item: MediaItem, handlers: { onClose?: () => void; onDelete?: () => void } = {}) {
  const props = { onClose: handlers.onClose ?? vi.fn(), onDelete: handlers.onDelete ?? vi.fn() };
  const view = render(<InfoPanel item={item} {...props} />);
  return { ...view, show: (next: MediaItem) => view.rerender(<InfoPanel item={next} {...props} />) };
}

afterEach(() => {
  vi.useRealTimers();
});

describe("seed digits over the shell's bridge", () => {
  afterEach(() => {
    delete window.__TESSARY__;
    vi.unstubAllGlobals();
  });

  // [case, the seed as written in the record (absent: left out), the Seed row's text (null: no row)]
  it.each<[string, string | undefined, (string | null)?]>([
    ["0", "0"],
    ["42", "42"],
    ["2^53 - 1", "9007199254740991"],
    ["2^53 + 1", "9007199254740993"],
    ["2^64 - 1", "18446744073709551615"],
    ["negative", "-9223372036854775807"],
    ["null", "null", null],
    ["absent", undefined, null],
  ])("seed %s", async (_, written, shown = written) => {
    window.__TESSARY__ = Object.freeze({ mediaBase: "http://127.0.0.1:1/t/", label: "main" });
    const record = JSON.stringify({ ...generation(), seed: "SEED" });
    const text = written === undefined ? record.replace('"seed":"SEED",', "") : record.replace('"SEED"', written);
    vi.stubGlobal("fetch", vi.fn(async () => new Response(text, { status: 200 })));
    const restore = setTransport(createShellTransport());
    try {
      renderPanel(mediaItem("a", { has_metadata: true }));
      await screen.findByText("a lighthouse at dusk");
      const row = screen.queryByText("Seed:", { exact: false });
      expect(row && row.nextSibling?.textContent).toBe(shown);
    } finally {
      restore();
    }
  });
});

describe("choosing the metadata", () => {
  it("asks the catalog for an item marked with metadata and shows its answer", async () => {
    const fake = installFakeTransport().hold("get_item_metadata");
    renderPanel(mediaItem("a", { has_metadata: true }));
    expect(screen.getByText(LOADING)).toBeTruthy();
    expect(fake.argsOf("get_item_metadata")).toEqual([{ id: "a" }]);

    await act(async () => fake.pending("get_item_metadata")[0].release(generation({ tool_type: "comfyui" })));
    expect(screen.queryByText(LOADING)).toBeNull();
    expect(screen.getByText("COMFYUI")).toBeTruthy();
    expect(screen.getByText("a lighthouse at dusk")).toBeTruthy();
  });

  it("asks nothing for an item without metadata or one carrying its own", () => {
    const fake = installFakeTransport();
    const { show } = renderPanel(mediaItem("a"));
    expect(screen.getByText(NONE)).toBeTruthy();
    show(mediaItem("b", { has_metadata: true, metadata: generation({ tool_type: "novelai" }) }));
    expect(screen.getByText("NOVELAI")).toBeTruthy();
    expect(fake.callsTo("get_item_metadata")).toHaveLength(0);
  });

  it.each([
    ["the catalog holds none", (call: { release(v?: unknown): void }) => call.release(null)],
    ["the request fails", (call: { fail(m?: string): void }) => call.fail("database is locked")],
  ])("shows the no-metadata box when %s", async (_, answer) => {
    const fake = installFakeTransport().hold("get_item_metadata");
    renderPanel(mediaItem("a", { has_metadata: true }));
    expect(screen.getByText(LOADING)).toBeTruthy();
    await act(async () => answer(fake.pending("get_item_metadata")[0]));
    expect(screen.getByText(NONE)).toBeTruthy();
  });

  it("drops an answer that arrives after the panel moved to another item", async () => {
    const fake = installFakeTransport().hold("get_item_metadata");
    const { show } = renderPanel(mediaItem("a", { has_metadata: true }));
    show(mediaItem("b", { has_metadata: true }));
    const [forA, forB] = fake.pending("get_item_metadata");
    expect([forA.args.id, forB.args.id]).toEqual(["a", "b"]);

    await act(async () => forB.release(generation({ positive_prompt: "prompt of b" })));
    await act(async () => forA.release(generation({ positive_prompt: "prompt of a" })));
    expect(screen.getByText("prompt of b")).toBeTruthy();
    expect(screen.queryByText("prompt of a")).toBeNull();

    // Moving on to an item without metadata while a request is out.
    show(mediaItem("c", { has_metadata: true }));
    show(mediaItem("d"));
    await act(async () => fake.pending("get_item_metadata")[0].release(generation({ positive_prompt: "prompt of c" })));
    expect(screen.getByText(NONE)).toBeTruthy();
    expect(screen.queryByText("prompt of c")).toBeNull();
  });

  it("keeps no cache and ignores a changed copy of the same item", async () => {
    const fake = installFakeTransport().answer("get_item_metadata", generation());
    const a = mediaItem("a", { has_metadata: true });
    const { show } = renderPanel(a);
    await act(async () => {});
    show({ ...a, is_favorite: true });
    show(mediaItem("b"));
    show(a);
    expect(screen.getByText(LOADING)).toBeTruthy();
    await act(async () => {});
    expect(fake.callsTo("get_item_metadata")).toHaveLength(2);
    expect(screen.getByText("a lighthouse at dusk")).toBeTruthy();
  });
});

describe("file card", () => {
  it("writes size, pixel size, date and folder", () => {
    installFakeTransport();
    const created = new Date(2024, 2, 7, 9, 5, 2).getTime() / 1000;
    renderPanel(mediaItem("a", { created_at: created }));
    expect(screen.getByText("PNG")).toBeTruthy();
    expect(screen.getByText("2.40 MB")).toBeTruthy();
    expect(screen.getByText("1024 × 768")).toBeTruthy();
    expect(screen.getByText("2024/03/07 09:05:02")).toBeTruthy();
    expect(screen.getByTitle("/home/me/art").textContent).toBe("/home/me/art");
  });

  it("leaves out a missing pixel size and dashes a missing date", () => {
    installFakeTransport();
    renderPanel(mediaItem("a", { width: 0, height: 768, created_at: 0 }));
    expect(screen.queryByText("解像度:", { exact: false })).toBeNull();
    expect(screen.getByText("-")).toBeTruthy();
  });
});

describe("metadata blocks", () => {
  it("shows parameters, LoRAs and tags, leaving out the absent ones", () => {
    installFakeTransport();
    renderPanel(
      mediaItem("a", {
        metadata: generation({
          seed: "0",
          steps: null,
          cfg_scale: null,
          sampler: "",
          loras: [
            { name: "detail_tweaker", weight: 0.8 },
            { name: "style", weight: 1 },
            { name: "x", weight: -0.25 },
          ],
          tags: ["lighthouse", "dusk"],
        }),
      }),
    );
    expect(screen.getByText("Seed:", { exact: false }).nextSibling?.textContent).toBe("0");
    expect(screen.queryByText("Steps:", { exact: false })).toBeNull();
    expect(screen.queryByText("CFG:", { exact: false })).toBeNull();
    expect(screen.queryByText("Sampler:", { exact: false })).toBeNull();
    expect(screen.getByText("dreamshaper_8")).toBeTruthy();
    expect(screen.getByText("LoRA (3)")).toBeTruthy();
    expect(screen.getByText("0.8")).toBeTruthy();
    expect(screen.getByText("-0.25")).toBeTruthy();
    expect(screen.getByText("抽出タグ (2)")).toBeTruthy();
  });

  it("shows a record without model, LoRAs, tags and prompts as bare parameters", () => {
    installFakeTransport();
    renderPanel(
      mediaItem("a", {
        metadata: generation({ tool_type: "novelai", model_name: null, positive_prompt: "", negative_prompt: null, cfg_scale: 7 }),
      }),
    );
    expect(screen.getByText("NOVELAI")).toBeTruthy();
    expect(screen.queryByText("モデル:", { exact: false })).toBeNull();
    expect(screen.queryByText(/LoRA/)).toBeNull();
    expect(screen.queryByText(/抽出タグ/)).toBeNull();
    expect(screen.queryByText("プロンプト (Prompt)")).toBeNull();
    expect(screen.queryByText("ネガティブプロンプト")).toBeNull();
    expect(screen.getByText("CFG:", { exact: false }).nextSibling?.textContent).toBe("7");
  });

  it("renders prompts, tags and workflows as text, never as markup", async () => {
    installFakeTransport();
    const user = userEvent.setup();
    const { container } = renderPanel(
      mediaItem("a", {
        metadata: generation({
          positive_prompt: "<b>x</b>",
          tags: ["<img src=x onerror=alert(1)>"],
          raw_workflow_json: '{"note":"<script>alert(1)</script>"}',
        }),
      }),
    );
    await user.click(screen.getByText("ComfyUI ワークフロー JSON"));
    expect(screen.getByText("<b>x</b>")).toBeTruthy();
    expect(screen.getByText("<img src=x onerror=alert(1)>")).toBeTruthy();
    expect(screen.getByText(/<script>alert\(1\)<\/script>/)).toBeTruthy();
    expect(container.querySelector("b, img, script")).toBeNull();
  });

  it("indents a workflow when expanded, shows a broken one as it is, and stays expanded across items", async () => {
    installFakeTransport();
    const user = userEvent.setup();
    const { show, container } = renderPanel(mediaItem("a", { metadata: generation({ raw_workflow_json: '{"1":{"class_type":"KSampler"}}' }) }));
    expect(container.querySelector(".meta-workflow__text")).toBeNull();
    await user.click(screen.getByText("ComfyUI ワークフロー JSON"));
    expect(container.querySelector(".meta-workflow__text")?.textContent).toBe(
      '{\n  "1": {\n    "class_type": "KSampler"\n  }\n}',
    );

    show(mediaItem("b", { metadata: generation({ raw_workflow_json: '{"1": {' }) }));
    expect(container.querySelector(".meta-workflow__text")?.textContent).toBe('{"1": {');

    show(mediaItem("c", { metadata: generation({ raw_workflow_json: null }) }));
    expect(screen.queryByText("ComfyUI ワークフロー JSON")).toBeNull();
  });
});

describe("copying", () => {
  it("copies the path and lights its mark for two seconds", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    installFakeTransport();
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    renderPanel(mediaItem("a"));
    await user.click(screen.getByTitle("完全なファイルパスをコピー"));
    expect(await navigator.clipboard.readText()).toBe("/home/me/art/a.png");
    expect(screen.getByText("コピー完了")).toBeTruthy();
    act(() => vi.advanceTimersByTime(1900));
    expect(screen.getByText("コピー完了")).toBeTruthy();
    act(() => vi.advanceTimersByTime(200));
    expect(screen.queryByText("コピー完了")).toBeNull();
    expect(screen.getByText("パスをコピー")).toBeTruthy();
  });

  it("lights only the latest copy and copies each field's own text", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    installFakeTransport();
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    renderPanel(mediaItem("a", { metadata: generation({ raw_workflow_json: '{"a":1}' }) }));

    const prompt = screen.getByRole("button", { name: /プロンプト \(Prompt\)をコピー/ });
    const workflow = screen.getByRole("button", { name: "ワークフローをコピー" });
    await user.click(prompt);
    expect(await navigator.clipboard.readText()).toBe("a lighthouse at dusk");
    expect(within(prompt).getByText("コピー完了")).toBeTruthy();

    act(() => vi.advanceTimersByTime(1000));
    await user.click(workflow);
    expect(await navigator.clipboard.readText()).toBe('{"a":1}');
    expect(within(prompt).getByText("コピー")).toBeTruthy();
    expect(workflow.querySelector(".lucide-check")).toBeTruthy();
    expect(within(workflow).getByText("コピー")).toBeTruthy();

    // The workflow's own two seconds, not what was left of the prompt's.
    act(() => vi.advanceTimersByTime(1500));
    expect(workflow.querySelector(".lucide-check")).toBeTruthy();
    act(() => vi.advanceTimersByTime(600));
    expect(workflow.querySelector(".lucide-check")).toBeNull();

    await user.click(screen.getByRole("button", { name: "ネガティブプロンプトをコピー" }));
    expect(await navigator.clipboard.readText()).toBe("blurry");
  });
});

describe("file actions", () => {
  it("reveals the file and hands deletion to the viewer without asking", async () => {
    const fake = installFakeTransport();
    const onDelete = vi.fn();
    const onClose = vi.fn();
    const user = userEvent.setup();
    renderPanel(mediaItem("a"), { onDelete, onClose });
    await user.click(screen.getByTitle("エクスプローラーでこのファイルを表示"));
    expect(fake.argsOf("show_in_explorer")).toEqual([{ path: "/home/me/art/a.png" }]);
    await user.click(screen.getByTitle("OSのゴミ箱へ移動"));
    expect(onDelete).toHaveBeenCalledTimes(1);
    expect(fake.callsTo("plugin:dialog|message")).toHaveLength(0);
    await user.click(screen.getByRole("button", { name: "閉じる" }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("huge records", () => {
  it("lays out a bounded part of a huge prompt, LoRA list and tag list, saying so; copy still takes it all", async () => {
    installFakeTransport();
    const user = userEvent.setup();
    const prompt = "detailed scenery, ".repeat(70_000); // about 1.2 MB
    const loras = Array.from({ length: 5000 }, (_, i) => ({ name: `style_${i}.safetensors`, weight: 0.5 }));
    const tags = Array.from({ length: 3000 }, (_, i) => `tag${i}`);
    const workflow = JSON.stringify({ nodes: Array.from({ length: 20_000 }, (_, id) => ({ id, type: "KSampler" })) }); // about 1.2 MB laid out
    renderPanel(mediaItem("a", { metadata: generation({ positive_prompt: prompt, loras, tags, raw_workflow_json: workflow }) }));

    const shown = document.querySelector(".meta-prompt--positive")!.textContent!;
    expect(shown.length).toBe(16 * 1024);
    expect(prompt.startsWith(shown)).toBe(true);
    expect(screen.getByText("LoRA (5000)")).toBeTruthy();
    expect(document.querySelectorAll(".meta-loras__row")).toHaveLength(200);
    expect(screen.getByText("先頭の 200 件のみ表示しています。残りの 4,800 件は表示されません。")).toBeTruthy();
    expect(document.querySelectorAll(".meta-tags__chip")).toHaveLength(200);
    expect(screen.getByText("先頭の 200 件のみ表示しています。残りの 2,800 件は表示されません。")).toBeTruthy();

    await user.click(screen.getByRole("button", { name: /ComfyUI ワークフロー JSON/ }));
    expect(new TextEncoder().encode(document.querySelector(".meta-workflow__text")!.textContent!).length).toBeLessThanOrEqual(256 * 1024);
    expect(screen.getByText(/先頭の 16 KiB のみ表示しています。残りは表示されません/)).toBeTruthy();
    expect(screen.getByText(/先頭の 256 KiB のみ表示しています。残りは表示されません/)).toBeTruthy();

    await user.click(screen.getByRole("button", { name: /プロンプト \(Prompt\)をコピー/ }));
    expect(await navigator.clipboard.readText()).toBe(prompt);
    await user.click(screen.getByRole("button", { name: "ワークフローをコピー" }));
    expect(await navigator.clipboard.readText()).toBe(workflow);
  });

  it("shows an ordinary record whole, with no note", () => {
    installFakeTransport();
    renderPanel(mediaItem("a", { metadata: generation({ loras: Array.from({ length: 200 }, (_, i) => ({ name: `l${i}`, weight: 1 })) }) }));
    expect(document.querySelectorAll(".meta-loras__row")).toHaveLength(200);
    expect(document.querySelector(".meta-limit-note")).toBeNull();
  });
});
