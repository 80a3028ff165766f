// Attachments: the upload address, the signed upload target, registration,
// linking to a message and the download redirect; bytes come back exactly as
// they went up, and each step refuses what the service would.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { projectCast, agentKey, api, project, registerAgent, startTestServer, type Account, type TestServer } from "./helpers.ts";

let server: TestServer;
let base: string;
let owner: Account;
let member: Account;
let outsider: Account;
let pid: string;
let otherPid: string;

before(async () => {
  server = await startTestServer();
  base = server.baseUrl;
  ({ owner, member, outsider, projectId: pid } = await projectCast(base, "att", "Files"));
  otherPid = await project(base, owner, "Other files");
});

after(() => server.close());

const code = (body: Record<string, unknown>) => (body.error as { code: string }).code;

interface Upload {
  uploadUrl: string;
  key: string;
}

async function uploadAddress(who: Account, projectId: string, filename: string, contentType: string, fileSize: number): Promise<Upload> {
  const res = await api(base, null, "POST", `/api/projects/${projectId}/attachments/upload`, { token: who.token, filename, contentType, fileSize });
  assert.equal(res.status, 200, JSON.stringify(res.body));
  return res.body.data as Upload;
}

function put(url: string, contentType: string, bytes: Uint8Array): Promise<Response> {
  return fetch(url, { method: "PUT", headers: { "Content-Type": contentType }, body: new Blob([new Uint8Array(bytes)]) });
}

// Upload and register: the attachment record as the service answers it.
async function attach(who: Account, projectId: string, filename: string, contentType: string, bytes: Uint8Array): Promise<Record<string, unknown>> {
  const up = await uploadAddress(who, projectId, filename, contentType, bytes.length);
  assert.equal((await put(up.uploadUrl, contentType, bytes)).status, 200);
  const rec = await api(base, who.token, "POST", `/api/projects/${projectId}/attachments`, { filename, mimeType: contentType, fileSize: bytes.length, blobUrl: up.key });
  assert.equal(rec.status, 201, JSON.stringify(rec.body));
  return rec.body.data as Record<string, unknown>;
}

async function send(who: Account, projectId: string, text: string): Promise<string> {
  const res = await api(base, who.token, "POST", `/api/projects/${projectId}/messages`, { text });
  return (res.body.data as { id: string }).id;
}

describe("attachment round trip", () => {
  it("bytes come back exactly, through the redirect, for every byte value and a few MB", async () => {
    const everyByte = Uint8Array.from({ length: 512 }, (_, i) => i % 256);
    for (const [name, type, bytes] of [
      ["bytes.bin", "application/octet-stream", everyByte],
      ["photo.png", "image/png", randomBytes(3 * 1024 * 1024 + 17)],
      ["empty.txt", "text/plain", new Uint8Array(0)],
    ] as const) {
      const info = await attach(owner, pid, name, type, bytes);
      assert.deepEqual(Object.keys(info).sort(), ["blobUrl", "fileSize", "filename", "id", "mimeType"]);
      assert.deepEqual([info.filename, info.mimeType, info.fileSize], [name, type, bytes.length]);
      const res = await fetch(`${base}/api/attachments/${info.id}/download`, { headers: { Authorization: `Bearer ${owner.token}` } });
      assert.equal(res.status, 200);
      assert.equal(res.headers.get("content-type"), type);
      assert.ok(Buffer.from(await res.arrayBuffer()).equals(Buffer.from(bytes)), name);
    }
  });

  it("a linked attachment is part of the message in the history; linking twice adds it once", async () => {
    const info = await attach(owner, pid, "notes.txt", "text/plain", Buffer.from("notes"));
    const msgId = await send(owner, pid, "Shared 1 file(s)");
    for (let i = 0; i < 2; i++) {
      assert.equal((await api(base, owner.token, "PATCH", `/api/projects/${pid}/attachments/${info.id}`, { messageId: msgId })).status, 200);
    }
    const history = (await api(base, member.token, "GET", `/api/projects/${pid}/messages`)).body.data as { id: string; attachments: unknown[] }[];
    assert.deepEqual(history.find((m) => m.id === msgId)?.attachments, [info]);
  });

  it("the redirect's address needs no token, and an agent of the project may download too", async () => {
    const info = await attach(owner, pid, "a.txt", "text/plain", Buffer.from("agent reads this"));
    const dl = await api(base, owner.token, "GET", `/api/attachments/${info.id}/download`);
    assert.equal(dl.status, 302);
    assert.equal(await (await fetch(dl.headers.get("location") ?? "")).text(), "agent reads this");
    const key = await agentKey(base, owner, await registerAgent(base, owner, pid, "Reader"));
    const byAgent = await fetch(`${base}/api/attachments/${info.id}/download`, { headers: { Authorization: `Bearer ${key}` } });
    assert.equal(await byAgent.text(), "agent reads this");
    const strangerKey = await agentKey(base, outsider, await registerAgent(base, outsider, await project(base, outsider, "Elsewhere"), "Stranger"));
    assert.equal((await api(base, strangerKey, "GET", `/api/attachments/${info.id}/download`)).status, 403);
  });
});

describe("upload address refusals", () => {
  const good = () => ({ token: owner.token, filename: "a.txt", contentType: "text/plain", fileSize: 5 });
  const cases: [string, () => string, () => Record<string, unknown> | undefined, number][] = [
    ["no body", () => pid, () => undefined, 401],
    ["no token (a header does not count)", () => pid, () => ({ ...good(), token: undefined }), 401],
    ["a token never issued", () => pid, () => ({ ...good(), token: "txs_forged" }), 401],
    ["a non-member", () => pid, () => ({ ...good(), token: outsider.token }), 403],
    ["an unknown project", () => "no-such-project", good, 404],
    ["no file name", () => pid, () => ({ ...good(), filename: undefined }), 400],
    ["a file name with a path", () => pid, () => ({ ...good(), filename: "../etc/passwd" }), 400],
    ["no content type", () => pid, () => ({ ...good(), contentType: undefined }), 400],
    ["no size", () => pid, () => ({ ...good(), fileSize: undefined }), 400],
    ["a negative size", () => pid, () => ({ ...good(), fileSize: -1 }), 400],
    ["a fractional size", () => pid, () => ({ ...good(), fileSize: 1.5 }), 400],
    ["a size as text", () => pid, () => ({ ...good(), fileSize: "5" }), 400],
    ["one byte over 50 MB", () => pid, () => ({ ...good(), fileSize: 52_428_801 }), 413],
  ];
  for (const [name, projectId, body, status] of cases) {
    it(`${status} for ${name}`, async () => {
      const res = await api(base, name.includes("header") ? owner.token : null, "POST", `/api/projects/${projectId()}/attachments/upload`, body());
      assert.equal(res.status, status);
      assert.equal(typeof code(res.body), "string");
    });
  }

  it("exactly 50 MB is accepted", async () => {
    await uploadAddress(owner, pid, "big.bin", "application/octet-stream", 52_428_800);
  });
});

describe("upload target refusals", () => {
  const bytes = Buffer.from("12345");

  it("refuses a changed signature, content type, size or expired address, and stores nothing", async () => {
    const up = await uploadAddress(owner, pid, "a.txt", "text/plain", bytes.length);
    const cases: [string, string, string, Uint8Array, number][] = [
      ["forged signature", up.uploadUrl.replace(/sig=[^&]+/, "sig=forged"), "text/plain", bytes, 403],
      ["size changed in the address", up.uploadUrl.replace(/size=\d+/, "size=6"), "text/plain", Buffer.from("123456"), 403],
      ["type changed in the address", up.uploadUrl.replace(/ct=[^&]+/, "ct=text%2Fhtml"), "text/html", bytes, 403],
      ["another content type", up.uploadUrl, "text/html", bytes, 403],
      ["fewer bytes than declared", up.uploadUrl, "text/plain", Buffer.from("1234"), 400],
      ["more bytes than declared", up.uploadUrl, "text/plain", Buffer.from("123456"), 400],
    ];
    for (const [name, url, type, body, status] of cases) {
      assert.equal((await put(url, type, body)).status, status, name);
    }
    const rec = await api(base, owner.token, "POST", `/api/projects/${pid}/attachments`, { filename: "a.txt", mimeType: "text/plain", fileSize: 5, blobUrl: up.key });
    assert.equal(rec.status, 400, "nothing was stored under the key");
    server.advance(16 * 60 * 1000);
    assert.equal((await put(up.uploadUrl, "text/plain", bytes)).status, 403, "expired");
  });
});

describe("registration, linking and download refusals", () => {
  let key: string;
  let info: Record<string, unknown>;
  let ownMessage: string;

  before(async () => {
    const up = await uploadAddress(owner, pid, "r.txt", "text/plain", 3);
    await put(up.uploadUrl, "text/plain", Buffer.from("abc"));
    key = up.key;
    info = await attach(owner, pid, "s.txt", "text/plain", Buffer.from("xyz"));
    ownMessage = await send(owner, pid, "mine");
  });

  it("registration: 401, 403, 404 and every malformed field", async () => {
    const good = () => ({ filename: "r.txt", mimeType: "text/plain", fileSize: 3, blobUrl: key });
    const other = await uploadAddress(owner, otherPid, "o.txt", "text/plain", 1);
    await put(other.uploadUrl, "text/plain", Buffer.from("o"));
    const cases: [string, string | null, string, Record<string, unknown> | undefined, number][] = [
      ["no session", null, pid, good(), 401],
      ["a non-member", outsider.token, pid, good(), 403],
      ["an unknown project", owner.token, "no-such-project", good(), 404],
      ["no body", owner.token, pid, undefined, 400],
      ["a storage key of another project", owner.token, pid, { ...good(), blobUrl: other.key }, 400],
      ["a key nothing was uploaded to", owner.token, pid, { ...good(), blobUrl: `${pid}/nothing/here.txt` }, 400],
      ["a size other than the upload's", owner.token, pid, { ...good(), fileSize: 4 }, 400],
      ["no file name", owner.token, pid, { ...good(), filename: "" }, 400],
      ["no MIME type", owner.token, pid, { ...good(), mimeType: undefined }, 400],
    ];
    for (const [name, token, projectId, body, status] of cases) {
      const res = await api(base, token, "POST", `/api/projects/${projectId}/attachments`, body);
      assert.equal(res.status, status, name);
    }
  });

  it("linking: only the uploader, only to the uploader's own message of that project, never moved", async () => {
    const othersMessage = await send(member, pid, "theirs");
    const elsewhere = await send(owner, otherPid, "elsewhere");
    const secondOwn = await send(owner, pid, "second");
    const path = (id: unknown, projectId = pid) => `/api/projects/${projectId}/attachments/${String(id)}`;
    const cases: [string, string | null, string, Record<string, unknown> | undefined, number][] = [
      ["no session", null, path(info.id), { messageId: ownMessage }, 401],
      ["a non-member", outsider.token, path(info.id), { messageId: ownMessage }, 403],
      ["a member who did not upload it", member.token, path(info.id), { messageId: othersMessage }, 403],
      ["an unknown attachment", owner.token, path("no-such-attachment"), { messageId: ownMessage }, 404],
      ["the attachment under another project", owner.token, path(info.id, otherPid), { messageId: elsewhere }, 404],
      ["an unknown message", owner.token, path(info.id), { messageId: "no-such-message" }, 404],
      ["a message of another project", owner.token, path(info.id), { messageId: elsewhere }, 404],
      ["someone else's message", owner.token, path(info.id), { messageId: othersMessage }, 403],
      ["no body", owner.token, path(info.id), undefined, 400],
    ];
    for (const [name, token, p, body, status] of cases) {
      assert.equal((await api(base, token, "PATCH", p, body)).status, status, name);
    }
    assert.equal((await api(base, owner.token, "PATCH", path(info.id), { messageId: ownMessage })).status, 200);
    const moved = await api(base, owner.token, "PATCH", path(info.id), { messageId: secondOwn });
    assert.equal(moved.status, 409);
    assert.equal(code(moved.body), "CONFLICT");
  });

  it("download: 401 without a session, 403 outside the project, 404 for an unknown id, 403 for a tampered address", async () => {
    assert.equal((await api(base, null, "GET", `/api/attachments/${String(info.id)}/download`)).status, 401);
    assert.equal((await api(base, outsider.token, "GET", `/api/attachments/${String(info.id)}/download`)).status, 403);
    assert.equal((await api(base, owner.token, "GET", "/api/attachments/no-such-attachment/download")).status, 404);
    const malformed = await api(base, owner.token, "GET", "/api/attachments/%E0%A4%A/download");
    assert.deepEqual([malformed.status, (malformed.body.error as { code: string }).code], [400, "VALIDATION_ERROR"]);
    const dl = await api(base, member.token, "GET", `/api/attachments/${String(info.id)}/download`);
    const location = dl.headers.get("location") ?? "";
    assert.equal((await fetch(location.replace(/sig=[^&]+/, "sig=forged"))).status, 403);
    server.advance(16 * 60 * 1000);
    assert.equal((await fetch(location)).status, 403, "expired");
  });
});
