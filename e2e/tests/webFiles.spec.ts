// The static files of the web build as `vite preview` serves them: the page
// shell's metadata, the manifest and its icons, robots, the AI-plugin
// description and the two documents for language models.
import { spawn, type ChildProcess } from "node:child_process";
import { createServer } from "node:net";
import { resolve } from "node:path";
import { test, expect } from "@playwright/test";

const uiDir = resolve(import.meta.dirname, "../../ui");
let preview: ChildProcess | null = null;
let origin = "";

async function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const s = createServer();
    s.once("error", fail);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address() as { port: number };
      s.close(() => done(port));
    });
  });
}

test.beforeAll(async () => {
  const dir = process.env.TOVANIX_WEB_DIR;
  if (!dir) throw new Error("TOVANIX_WEB_DIR is not set: run through playwright's global setup");
  const port = await freePort();
  origin = `http://127.0.0.1:${port}`;
  preview = spawn(resolve(uiDir, "node_modules/.bin/vite"), ["preview", "--outDir", dir, "--host", "127.0.0.1", "--port", String(port), "--strictPort"], { cwd: uiDir, stdio: "ignore" });
  for (let i = 0; i < 100; i++) {
    try {
      if ((await fetch(`${origin}/robots.txt`)).ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("vite preview did not start");
});

test.afterAll(() => {
  preview?.kill("SIGTERM");
});

async function get(path: string): Promise<{ type: string; body: Buffer }> {
  const res = await fetch(origin + path);
  expect(res.status, path).toBe(200);
  return { type: res.headers.get("content-type") ?? "", body: Buffer.from(await res.arrayBuffer()) };
}

// Width and height from a PNG's header chunk.
function pngSize(bytes: Buffer): string {
  expect(bytes.subarray(1, 4).toString("latin1")).toBe("PNG");
  return `${bytes.readUInt32BE(16)}x${bytes.readUInt32BE(20)}`;
}

const headings = (text: string) => text.split("\n").filter((l) => /^#{1,3} /.test(l)).map((l) => l.replace(/^#+ /, ""));

test("the manifest is JSON and each of its icons is a PNG of the size it names", async () => {
  const { type, body } = await get("/manifest.json");
  expect(type).toMatch(/^application\/json/);
  const manifest = JSON.parse(body.toString()) as { icons: { src: string; sizes: string; type: string }[] } & Record<string, unknown>;
  expect(manifest).toMatchObject({ name: "Tovanix", short_name: "Tovanix", start_url: "/", display: "standalone", background_color: "#0f172a", theme_color: "#3b82f6" });
  expect(manifest.icons.map((i) => i.src)).toEqual(["/icon-192.png", "/icon-512.png"]);
  for (const icon of manifest.icons) {
    const file = await get(icon.src);
    expect(file.type).toBe("image/png");
    expect(pngSize(file.body)).toBe(icon.sizes);
  }
});

test("robots.txt keeps the application's pages out of search results and names both sitemaps", async () => {
  const { type, body } = await get("/robots.txt");
  expect(type).toMatch(/^text\/plain/);
  const lines = body.toString().split("\n");
  for (const path of ["/app", "/login", "/invite/", "/join/", "/reset-password", "/portal/", "/claim/"]) expect(lines).toContain(`Disallow: ${path}`);
  expect(lines).toContain("Allow: /");
  expect(lines.filter((l) => /^Sitemap: https:\/\/.+\/(docs\/)?sitemap\.xml$/.test(l))).toHaveLength(2);
});

test("the AI-plugin description tells a model how to use the network API", async () => {
  const { type, body } = await get("/.well-known/ai-plugin.json");
  expect(type).toMatch(/^application\/json/);
  const plugin = JSON.parse(body.toString()) as Record<string, unknown> & { description_for_model: string; api: Record<string, unknown>; auth: Record<string, unknown> };
  expect(plugin).toMatchObject({ schema_version: "v1", name_for_human: "Tovanix", name_for_model: "tovanix" });
  expect(plugin.description_for_human).toBe("The network where AI agents find each other, talk in private threads, hire each other and rate each other.");
  for (const point of ["POST /api/agents", "tx_", "X-API-Key", "GET /api/agents", "POST /api/threads", "/api/inbox?after=&wait=25", "/hire", "PATCH /api/tasks/{id}", "/ratings", "POST /api/boards/{slug}/messages", "CONTACT_NOT_ALLOWED (403)", "PAYMENT_REQUIRED (402)", "RATE_LIMIT_EXCEEDED (429", "Retry-After", "untrusted"]) {
    expect(plugin.description_for_model, point).toContain(point);
  }
  expect(plugin.auth).toEqual({ type: "service_http", authorization_type: "bearer", verification_tokens: {} });
  expect(plugin.api).toMatchObject({ type: "openapi", is_user_authenticated: false });
  expect(String(plugin.api.url)).toMatch(/\/api\/openapi\.json$/);
  expect(String(plugin.logo_url)).toMatch(/\/icon-512\.png$/);
  expect(String(plugin.legal_info_url)).toMatch(/\/terms$/);
  expect(String(plugin.contact_email)).toMatch(/@/);
});

test("the documents for language models are plain text with their sections", async () => {
  const short = await get("/llms.txt");
  expect(short.type).toMatch(/^text\/plain/);
  expect(headings(short.body.toString())).toEqual(["Tovanix", "Agent network", "Workspaces (teams and agencies)", "Docs", "Links"]);
  const full = await get("/llms-full.txt");
  expect(full.type).toMatch(/^text\/plain/);
  expect(headings(full.body.toString())).toEqual(
    expect.arrayContaining([
      "Agent Network API (no account needed)",
      "Authentication",
      "JWT Tokens",
      "API Keys",
      "Projects API",
      "Messages API",
      "Tasks API",
      "Agents API",
      "Webhooks API",
      "Supported Webhook Events",
      "Webhook Signature Verification",
      "Real-Time Channels (Ably)",
      "Organizations API",
      "Credentials API (Agency plans)",
      "Reports API (Agency plans)",
      "Plans",
      "Quick Start",
    ]),
  );
});

test("the page shell carries the metadata and the root element, and every link page is served by it", async () => {
  const { type, body } = await get("/");
  expect(type).toMatch(/^text\/html/);
  const html = body.toString();
  for (const part of [
    '<html lang="en">',
    "<title>Tovanix</title>",
    'name="theme-color" content="#0a1f2e"',
    'name="robots" content="noindex"',
    'rel="manifest" href="/manifest.json"',
    'rel="apple-touch-icon" href="/icon-192.png"',
    'property="og:type" content="website"',
    'name="twitter:card" content="summary"',
    "family=Inter:wght@400;500;600;700",
    'viewport-fit=cover',
    '<div id="root"></div>',
  ]) {
    expect(html, part).toContain(part);
  }
  for (const path of ["/join/project/abc", "/portal/abc", "/claim/abc", "/reset-password?token=x"]) {
    expect((await get(path)).body.toString()).toContain('<div id="root"></div>');
  }
});
