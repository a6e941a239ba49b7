import { describe, expect, it } from "vitest";
import { parseBackendJson, quoteSeeds } from "./backendJson";

describe("parseBackendJson", () => {
  it("keeps the seeds of records nested anywhere as their text and leaves every other value alone", () => {
    const payload =
      '{"created":[{"id":"a","file_size":9007199254740993,"metadata":{"seed" : 18446744073709551615,"steps":30,' +
      '"cfg_scale":7.5,"positive_prompt":"{\\"seed\\": 5, \\"noise_seed\\":6}","tags":["seed"]}},' +
      '{"id":"b","metadata":{"seed":null,"steps":null}}],"deleted":["/p/\\"seed\\":1.png"]}';
    expect(parseBackendJson(payload)).toEqual({
      created: [
        {
          id: "a",
          file_size: 9007199254740992,
          metadata: {
            seed: "18446744073709551615",
            steps: 30,
            cfg_scale: 7.5,
            positive_prompt: '{"seed": 5, "noise_seed":6}',
            tags: ["seed"],
          },
        },
        { id: "b", metadata: { seed: null, steps: null } },
      ],
      deleted: ['/p/"seed":1.png'],
    });
  });

  it.each([
    ['{"a\\"seed":5}', { 'a"seed': 5 }],
    ['{"seed_x":5,"noise_seed":6}', { seed_x: 5, noise_seed: 6 }],
    ['{"k":"seed","n":5}', { k: "seed", n: 5 }],
    ['{"seed":"7"}', { seed: "7" }],
    ['{"seed":\n-3e2}', { seed: "-3e2" }],
  ])("%s", (text, parsed) => {
    expect(parseBackendJson(text)).toEqual(parsed);
  });

  it("hands text without a seed key back unchanged and still fails on text that is not JSON", () => {
    const items = '[{"id":"a","metadata":null}]';
    expect(quoteSeeds(items)).toBe(items);
    expect(() => parseBackendJson('{"seed":')).toThrow(SyntaxError);
  });
});
