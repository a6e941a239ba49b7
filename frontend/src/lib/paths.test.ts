import { describe, expect, it } from "vitest";
import { isPathUnder, lastPathSegment, normalizePath } from "./paths";

describe("normalizePath", () => {
  it.each([
    ["/p/A.png", "exact", "/p/A.png"],
    ["/p/dir/", "exact", "/p/dir"],
    ["/p/dir///", "exact", "/p/dir"],
    ["/p/a\\b.png", "exact", "/p/a\\b.png"],
    ["/", "exact", ""],
    ["C:\\Photos\\A.png", "folded", "c:/photos/a.png"],
    ["C:\\Photos\\", "folded", "c:/photos"],
  ] as const)("%j under %s is %j", (path, rule, form) => {
    expect(normalizePath(path, rule)).toBe(form);
  });
});

describe("isPathUnder", () => {
  it.each([
    ["/p/a.png", "/p", true],
    ["/p/a.png", "/p/", true],
    ["/p", "/p/", true],
    ["/p/sub/a.png", "/p", true],
    ["/photos/a.png", "/p", false],
    ["/P/a.png", "/p", false],
    ["/p/a.png", "/", true],
    ["/p\\a.png", "/p", false],
  ])("linux: %j under %j is %s", (path, folder, under) => {
    expect(isPathUnder(path, folder)).toBe(under);
  });

  it.each([
    ["C:\\Photos\\a.png", "c:/photos/", true],
    ["C:\\Photos\\a.png", "C:\\Photos", true],
    ["C:\\Photos\\a.png", "C:\\Pho", false],
    ["C:\\Photos\\a.png", "C:\\", true],
  ])("folded: %j under %j is %s", (path, folder, under) => {
    expect(isPathUnder(path, folder, "folded")).toBe(under);
  });
});

it("lastPathSegment splits at the platform's separator", () => {
  expect(lastPathSegment("/home/u/Art")).toBe("Art");
  expect(lastPathSegment("/home/u/Art/")).toBe("");
  expect(lastPathSegment("/home/u/a\\b")).toBe("a\\b");
  expect(lastPathSegment("D:\\Art\\2024", "folded")).toBe("2024");
});
