import { describe, expect, it } from "vitest";
import { render } from "@testing-library/react";
import { formatMessageTime, renderMessageText } from "./renderMessageText.tsx";

type Shown = [tag: "span" | "pre", text: string];

function shown(text: string): { pieces: Shown[]; root: HTMLElement } {
  const { container } = render(<div>{renderMessageText(text)}</div>);
  const root = container.firstElementChild as HTMLElement;
  const pieces = Array.from(root.children).map((el): Shown => [el.tagName.toLowerCase() as Shown[0], el.textContent ?? ""]);
  return { pieces, root };
}

describe("renderMessageText", () => {
  it.each<{ name: string; text: string; pieces: Shown[] }>([
    { name: "plain text", text: "hello", pieces: [["span", "hello"]] },
    { name: "line breaks and runs of spaces kept", text: "a\n\n  b   c", pieces: [["span", "a\n\n  b   c"]] },
    {
      name: "a block between two paragraphs, its language word hidden",
      text: "Before\n```ts\nconst x = 1;\n```\nAfter",
      pieces: [["span", "Before\n"], ["pre", "const x = 1;\n"], ["span", "After"]],
    },
    // A block ends its line already: the line break after it would draw a blank line.
    { name: "only the first line break after a closed block is dropped", text: "```\ncode\n```\n\nNext paragraph", pieces: [["pre", "code\n"], ["span", "\nNext paragraph"]] },
    { name: "a CRLF line break after a closed block", text: "```a```\r\nb", pieces: [["pre", "a"], ["span", "b"]] },
    { name: "a line break between two blocks", text: "```a```\n```b```", pieces: [["pre", "a"], ["pre", "b"]] },
    { name: "a line break after a block that ends the text", text: "```a```\n", pieces: [["pre", "a"]] },
    { name: "a block on one line shows what stands between the fences", text: "run ```npm test``` now", pieces: [["span", "run "], ["pre", "npm test"], ["span", " now"]] },
    { name: "a block whose closing fence ends its last line", text: "```\nline 1\nline 2```", pieces: [["pre", "line 1\nline 2"]] },
    { name: "an empty block", text: "``````", pieces: [["pre", ""]] },
    { name: "two blocks with text between", text: "```x```mid```y```", pieces: [["pre", "x"], ["span", "mid"], ["pre", "y"]] },
    { name: "a fence never closed inside text is plain", text: "see ```this\nand that", pieces: [["span", "see ```this\nand that"]] },
    { name: "a fence never closed at the very start runs to the end", text: "```py\nprint(1)\n", pieces: [["pre", "print(1)\n"]] },
    { name: "a fence never closed directly after a closed block", text: "```a``````b\nc", pieces: [["pre", "a"], ["pre", "c"]] },
    { name: "a fence never closed after text and a block", text: "```a```\n```b", pieces: [["pre", "a"], ["span", "```b"]] },
    {
      name: "no emphasis, headings, links or mentions",
      text: "# Title\n**bold** _em_ [link](https://example.com) https://example.com @Coder",
      pieces: [["span", "# Title\n**bold** _em_ [link](https://example.com) https://example.com @Coder"]],
    },
    { name: "an empty text", text: "", pieces: [] },
  ])("$name", ({ text, pieces }) => {
    const { pieces: got, root } = shown(text);
    expect(got).toEqual(pieces);
    expect(root.querySelector("a")).toBeNull();
  });

  it("draws blocks in a monospaced preformatted element", () => {
    const { root } = shown("```\ncode```");
    expect(root.querySelector("pre.message-code > code")?.textContent).toBe("code");
  });
});

// Markup, script and dangerous links in every form we know of. Each must come
// out as the very same characters, as text.
const kInjections = [
  "<script>alert(1)</script>",
  "<SCRIPT SRC=//evil.example/x.js></SCRIPT>",
  "<script>document.cookie</script",
  "<scr<script>ipt>alert(1)</scr</script>ipt>",
  "<img src=x onerror=alert(1)>",
  '<img src="x" onerror="window.__pwned=1">',
  "<IMG SRC=javascript:alert('XSS')>",
  "<img src=`javascript:alert(1)`>",
  "<image/src/onerror=alert(1)>",
  "<body onload=alert(1)>",
  "<div onmouseover=\"alert(1)\">hover</div>",
  "<input autofocus onfocus=alert(1)>",
  "<details open ontoggle=alert(1)>",
  "<video><source onerror=alert(1)></video>",
  "<audio src=x onerror=alert(1)>",
  "<marquee onstart=alert(1)>",
  '<a href="javascript:alert(1)">click</a>',
  "<a href=JaVaScRiPt:alert(1)>x</a>",
  '<a href="jav&#x09;ascript:alert(1)">x</a>',
  "<a href=\"&#106;&#97;&#118;&#97;&#115;&#99;&#114;&#105;&#112;&#116;&#58;alert(1)\">x</a>",
  "javascript:alert(document.domain)",
  "[click](javascript:alert(1))",
  "[x](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)",
  '<a href="data:text/html,<script>alert(1)</script>">x</a>',
  "data:text/html,<script>alert(1)</script>",
  '<iframe src="javascript:alert(1)"></iframe>',
  '<iframe srcdoc="<script>alert(1)</script>"></iframe>',
  '<object data="data:text/html,<script>alert(1)</script>"></object>',
  '<embed src="javascript:alert(1)">',
  "<svg onload=alert(1)>",
  "<svg><script>alert(1)</script></svg>",
  '<svg><a xlink:href="javascript:alert(1)"><text x="20" y="20">x</text></a></svg>',
  "<svg><animate onbegin=alert(1) attributeName=x dur=1s>",
  '<svg><use href="data:image/svg+xml,<svg id=x onload=alert(1)>"/></svg>',
  "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>",
  '<style>@import "javascript:alert(1)";</style>',
  '<div style="background:url(javascript:alert(1))">x</div>',
  '<link rel="stylesheet" href="javascript:alert(1)">',
  '<meta http-equiv="refresh" content="0;url=javascript:alert(1)">',
  '<form action="javascript:alert(1)"><button>go</button></form>',
  '<button formaction="javascript:alert(1)">x</button>',
  "<base href=\"javascript:alert(1)//\">",
  "<template><script>alert(1)</script></template>",
  "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\">",
  "<!--<img src=\"--><img src=x onerror=alert(1)//\">",
  "<![CDATA[<script>alert(1)</script>]]>",
  "<<script>script>alert(1)<</script>/script>",
  "<div><span><b onclick=alert(1)>nested</b></span></div>",
  "<p>unclosed <b onclick=alert(1)>bold",
  "</span></pre><script>alert(1)</script><pre><span>",
  "\"><script>alert(1)</script>",
  "'><img src=x onerror=alert(1)>",
  "&lt;script&gt;alert(1)&lt;/script&gt;",
  "&#60;script&#62;alert(1)&#60;/script&#62;",
  "\u003cscript\u003ealert(1)\u003c/script\u003e",
  "<scr\u0000ipt>alert(1)</scr\u0000ipt>",
  "{{constructor.constructor('alert(1)')()}}",
  "${alert(1)}",
  "<x onclick=alert(1)>x</x>",
  "<isindex type=image src=1 onerror=alert(1)>",
  '<table background="javascript:alert(1)">',
  "<frameset onload=alert(1)>",
];

// Only what the renderer itself makes, with nothing but its class names.
function expectInert(root: HTMLElement): void {
  for (const el of Array.from(root.querySelectorAll("*"))) {
    expect(["SPAN", "PRE", "CODE"]).toContain(el.tagName);
    expect(el.getAttributeNames().filter((n) => n !== "class")).toEqual([]);
  }
  expect(root.innerHTML).not.toMatch(/<(?!\/?(span|pre|code)[\s>])/i);
}

describe("renderMessageText with script-injection payloads", () => {
  it("holds at least 50 payloads", () => {
    expect(kInjections.length).toBeGreaterThanOrEqual(50);
  });

  it.each(kInjections)("plain text: %s", (payload) => {
    const { root } = shown(payload);
    expectInert(root);
    expect(root.textContent).toBe(payload);
  });

  it.each(kInjections)("inside a fenced block: %s", (payload) => {
    const { pieces, root } = shown("```html\n" + payload + "\n```");
    expectInert(root);
    expect(pieces).toEqual([["pre", payload + "\n"]]);
  });

  it("all of them in one message, some fences broken", () => {
    const text = kInjections.join("\n```\n");
    const { root } = shown(text);
    expectInert(root);
    expect((window as unknown as { __pwned?: unknown }).__pwned).toBeUndefined();
  });
});

describe("formatMessageTime", () => {
  it("shows the local time of day with two-digit hour and minute", () => {
    const at = new Date(2026, 0, 2, 9, 5, 41).toISOString();
    expect(formatMessageTime(at)).toBe(new Date(at).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" }));
    expect(formatMessageTime(at)).toMatch(/09.05/);
  });

  it("shows nothing for a time that does not parse", () => {
    expect(formatMessageTime("not a time")).toBe("");
  });
});
