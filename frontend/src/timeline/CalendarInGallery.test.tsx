// The calendar and the timeline as the gallery hosts them.
import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { Gallery, type GalleryProps } from "../gallery/Gallery";
import type { ActiveFilterChip } from "../gallery/GalleryHeader";
import { installFakeTransport } from "../test/fakeTransport";
import { galleryProps } from "../test/galleryProps";
import { makeItem } from "../test/makeItem";

const at = (day: number, hour: number) => new Date(2024, 4, day, hour).getTime() / 1000;
const ITEMS = [
  ...[9, 8, 7].map((h) => makeItem({ path: `/g/a${h}.png`, created_at: at(20, h) })),
  ...[9, 8].map((h) => makeItem({ path: `/g/b${h}.png`, created_at: at(3, h) })),
];
const CHIP: ActiveFilterChip = { id: "favorites", label: "お気に入り", icon: null, onRemove: () => {} };

function show(over: Partial<GalleryProps> = {}) {
  installFakeTransport().answer("get_extension_counts", []);
  const props = galleryProps(ITEMS, { onResetAllFilters: vi.fn(), ...over });
  const view = render(<Gallery {...props} />);
  return { props, ...view };
}

const count = () => screen.getByTestId("gallery-count").textContent;
function pickDay(day: number) {
  fireEvent.click(screen.getByTitle(/特定の日・月で絞り込/));
  fireEvent.click(within(screen.getByTestId("calendar-days")).getByRole("button", { name: String(day) }));
}

describe("the calendar in the gallery", () => {
  it("narrows to the day picked in the calendar and comes back when cleared in the header", () => {
    show();
    expect(count()).toBe("5 件");
    pickDay(3);
    expect(count()).toBe("2 件");
    expect(screen.queryByTestId("calendar")).toBeNull();
    fireEvent.click(screen.getByTitle("日付フィルターを解除 (現在位置を維持)"));
    expect(count()).toBe("5 件");
  });

  it("is cleared with the other filters by the chip bar's reset", () => {
    const { props } = show({ activeFilters: [CHIP] });
    pickDay(20);
    expect(count()).toBe("3 件");
    fireEvent.click(screen.getByText("条件をクリア"));
    expect(props.onResetAllFilters).toHaveBeenCalledTimes(1);
    expect(count()).toBe("5 件");
  });
});
