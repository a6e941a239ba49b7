import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { DateFilter, MediaItem } from "../types";
import { dayFilter } from "./calendarModel";
import { CalendarFilterPopover } from "./CalendarFilterPopover";

const at = (year: number, month: number, day: number) => new Date(year, month - 1, day, 10).getTime() / 1000;
const item = (created_at: number): MediaItem =>
  ({ id: String(created_at), path: "/p", file_name: "p", created_at, modified_at: 0 }) as MediaItem;

function open(props: { items?: MediaItem[]; currentFilter?: DateFilter | null; visibleDate?: Date | null } = {}) {
  const onSelectFilter = vi.fn();
  const onClose = vi.fn();
  render(
    <CalendarFilterPopover
      items={props.items ?? []}
      currentFilter={props.currentFilter ?? null}
      visibleDate={props.visibleDate ?? null}
      onSelectFilter={onSelectFilter}
      onClose={onClose}
    />,
  );
  const day = (n: number) => within(screen.getByTestId("calendar-days")).getByRole("button", { name: new RegExp(`^${n}$`) });
  return { onSelectFilter, onClose, day };
}

describe("CalendarFilterPopover", () => {
  const may2024 = [...Array.from({ length: 1234 }, () => item(at(2024, 5, 3))), item(at(2024, 5, 20)), item(at(2024, 6, 1))];

  it("opens on the day filter's month with that day marked, counts days and picks the month", () => {
    const { onSelectFilter, onClose, day } = open({ items: may2024, currentFilter: dayFilter(2024, 5, 3) });
    expect(screen.getByTestId("calendar-title").textContent).toBe("2024年 5月");
    expect(day(3).className).toContain("cal-active");
    expect(day(3).title).toBe("3日: 1,234件");
    expect((day(4) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole("button", { name: /この月全体 \(5月\) で絞り込む/ }).textContent).toContain("1,235 件");
    fireEvent.click(screen.getByRole("button", { name: /この月全体/ }));
    expect(onSelectFilter).toHaveBeenCalledWith({ type: "month", year: 2024, month: 5, label: "2024年5月" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("picks a day, and clears an active filter", () => {
    const first = open({ items: may2024, visibleDate: new Date(2024, 4, 30) });
    expect(screen.queryByText("フィルターを解除 (全期間表示)")).toBeNull();
    fireEvent.click(first.day(20));
    expect(first.onSelectFilter).toHaveBeenCalledWith({ type: "day", year: 2024, month: 5, day: 20, label: "2024/05/20" });
    fireEvent.click(first.day(4)); // no items: not clickable
    expect(first.onSelectFilter).toHaveBeenCalledTimes(1);
  });

  it("clears an active filter with null and closes", () => {
    const { onSelectFilter, onClose } = open({ items: may2024, currentFilter: dayFilter(2024, 5, 3) });
    fireEvent.click(screen.getByText("フィルターを解除 (全期間表示)"));
    expect(onSelectFilter).toHaveBeenCalledWith(null);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("moves across year ends, opens on the first dated item's month without filter or visible date", () => {
    open({ items: [item(0), item(at(2024, 1, 9))] });
    const title = screen.getByTestId("calendar-title");
    expect(title.textContent).toBe("2024年 1月");
    fireEvent.click(screen.getByTitle("前月"));
    expect(title.textContent).toBe("2023年 12月");
    fireEvent.click(screen.getByTitle("次月"));
    fireEvent.click(screen.getByTitle("次月"));
    expect(title.textContent).toBe("2024年 2月");
    // The month button works for an empty month too.
    expect((screen.getByRole("button", { name: /この月全体 \(2月\)/ }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("closes on a click on the backdrop, not on one inside the panel", () => {
    const { onClose, onSelectFilter } = open();
    fireEvent.click(screen.getByTestId("calendar"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTestId("calendar-backdrop"));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onSelectFilter).not.toHaveBeenCalled();
  });
});
