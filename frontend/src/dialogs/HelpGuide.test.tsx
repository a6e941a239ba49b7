import { fireEvent, render, screen } from "@testing-library/react";
import { expect, it, vi } from "vitest";
import { HelpGuide } from "./HelpGuide";

it("draws nothing while closed and closes only through its two buttons", () => {
  const onClose = vi.fn();
  const { rerender } = render(<HelpGuide isOpen={false} onClose={onClose} />);
  expect(screen.queryByTestId("help-guide")).toBeNull();
  rerender(<HelpGuide isOpen onClose={onClose} />);
  expect(screen.getAllByRole("row")).toHaveLength(10); // the header and nine shortcuts
  expect(screen.getByText(/^Tessary v0\.6\.0 •/)).toBeTruthy();
  fireEvent.keyDown(window, { key: "Escape" });
  fireEvent.click(screen.getByTestId("help-guide"));
  expect(onClose).not.toHaveBeenCalled();
  fireEvent.click(screen.getByTitle("閉じる (Esc)"));
  fireEvent.click(screen.getByText("閉じる"));
  expect(onClose).toHaveBeenCalledTimes(2);
});
