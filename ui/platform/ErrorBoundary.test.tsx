import { describe, expect, it, vi } from "vitest";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { ErrorBoundary } from "./ErrorBoundary.tsx";

describe("the render-error guard", () => {
  it("replaces a screen that throws with the error card, and Retry draws it again", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    let broken = true;
    function Screen() {
      if (broken) throw new Error("cannot read name of undefined");
      return <p>Drawn again</p>;
    }
    render(
      <ErrorBoundary>
        <Screen />
      </ErrorBoundary>,
    );
    expect(screen.getByText("Something went wrong")).toBeInTheDocument();
    expect(screen.getByText("A render error occurred in the UI.")).toBeInTheDocument();
    expect(screen.getByText("cannot read name of undefined")).toBeInTheDocument();
    expect(error).toHaveBeenCalledWith("[ErrorBoundary]", expect.any(Error), expect.any(String));
    broken = false;
    await userEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(screen.getByText("Drawn again")).toBeInTheDocument();
  });
});
