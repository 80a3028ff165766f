// The desktop program hosts agents whether or not its window is seen: a reply
// to a member in Chromium streams at the agent's own pace with the window
// shown and after it is hidden to the tray. Needs the test build of the
// program (TOVANIX_DESKTOP_BIN) and xdotool.
import { test, expect } from "../support/fixtures.ts";
import { desktopBinary } from "../support/desktop.ts";
import { hostedReplyWorld } from "../support/hostedReply.ts";

const binary = desktopBinary();

test.skip(!binary, "the desktop test build (TOVANIX_DESKTOP_BIN) or WebKitWebDriver is missing");
test.setTimeout(180_000);

test("desktop: a hosted reply streams line by line with the window shown and hidden to the tray", async ({ browser }) => {
  const world = await hostedReplyWorld(browser, binary!);
  try {
    // The agent prints its second line 0.4 s after the first: the lines must
    // not be held back and shown together.
    const shown = await world.mention("while shown");
    expect(shown.secondPainted! - shown.firstPainted!).toBeGreaterThanOrEqual(300);

    expect(await world.hideWindow()).toBe("hidden");
    const hidden = await world.mention("while hidden");
    expect(hidden.secondPainted! - hidden.firstPainted!).toBeGreaterThanOrEqual(300);
    console.log(
      `desktop hidden: first line painted ${shown.firstPainted! - shown.enter} ms after Enter with the window shown, ${hidden.firstPainted! - hidden.enter} ms hidden`,
    );
  } finally {
    await world.close();
  }
});
