import { afterEach, describe, expect, it } from "vitest";
import { installFakeTransport } from "../test/fakeTransport";
import { installContextMenuGuard, installDragRegions, installKeyGuard } from "./guards";

const off: (() => void)[] = [];
afterEach(() => {
  off.splice(0).forEach((f) => f());
  document.body.replaceChildren();
  window.getSelection()?.removeAllRanges();
});

function press(init: KeyboardEventInit): boolean {
  const e = new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true });
  window.dispatchEvent(e);
  return e.defaultPrevented;
}

describe("key guard", () => {
  it.each([
    [{ key: "F5" }, true],
    [{ key: "F5", shiftKey: true }, true],
    [{ key: "R", ctrlKey: true, shiftKey: true }, true],
    [{ key: "r", ctrlKey: true }, true],
    [{ key: "p", ctrlKey: true }, true],
    [{ key: "U", ctrlKey: true }, true],
    [{ key: "r" }, false],
    [{ key: "c", ctrlKey: true }, false],
    [{ key: "v", ctrlKey: true }, false],
    [{ key: "F12" }, false],
  ])("%j blocked: %s", (init, blocked) => {
    off.push(installKeyGuard());
    expect(press(init)).toBe(blocked);
  });
});

describe("context-menu guard", () => {
  function rightClick(el: Element): boolean {
    const e = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    el.dispatchEvent(e);
    return e.defaultPrevented;
  }

  it("hides the web view's menu over plain space, keeps it for fields and selections", () => {
    off.push(installContextMenuGuard());
    const div = document.createElement("div");
    div.textContent = "  some text  ";
    const input = document.createElement("input");
    const editable = document.createElement("div");
    editable.contentEditable = "true";
    document.body.append(div, input, editable);
    expect(rightClick(div)).toBe(true);
    expect(rightClick(input)).toBe(false);
    const range = document.createRange();
    range.selectNodeContents(div);
    window.getSelection()!.addRange(range);
    expect(rightClick(div)).toBe(false);
  });
});

describe("drag regions", () => {
  it("a press on the region drags, a double press maximises, children and other buttons do nothing", async () => {
    const fake = installFakeTransport({ inShell: true });
    fake.answer("plugin:window|start_dragging", null).answer("plugin:window|internal_toggle_maximize", null);
    off.push(installDragRegions());
    const bar = document.createElement("div");
    bar.setAttribute("data-tessary-drag-region", "");
    const button = document.createElement("button");
    bar.append(button);
    document.body.append(bar);
    bar.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, detail: 1 }));
    bar.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, detail: 2 }));
    bar.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 2, detail: 1 }));
    button.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, detail: 1 }));
    expect(fake.calls.map((c) => c.key)).toEqual(["plugin:window|start_dragging", "plugin:window|internal_toggle_maximize"]);
  });
});
