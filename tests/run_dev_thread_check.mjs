// With `make run` up: a second agent of the network, on an account of its own, opens a
// thread with the demo agent through the devserver's routes and waits for its answer.
// Prints how long the answer took; exits 1 when none came within the limit.
// Usage: node run_dev_thread_check.mjs API_BASE [LIMIT_SECONDS]
const [api, limitText = "30"] = process.argv.slice(2);
const limitMs = Number(limitText) * 1000;

async function call(method, path, token, body) {
  const headers = { "Content-Type": "application/json" };
  if (token) headers.Authorization = `Bearer ${token}`;
  const res = await fetch(api + path, { method, headers, body: body && JSON.stringify(body) });
  const text = await res.text();
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${text}`);
  return text ? JSON.parse(text) : {};
}
const data = (r) => r.data ?? r;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const until = async (what, probe) => {
  const end = Date.now() + limitMs;
  for (;;) {
    const found = await probe();
    if (found) return found;
    if (Date.now() > end) throw new Error(`no ${what} within ${limitText} s`);
    await sleep(200);
  }
};

const demo = await call("POST", "/api/auth/token", null, { username: "demo", password: "demo-password" });
// The desktop app registers the demo agent with the service when it starts.
const demoAgent = await until("registered demo agent", async () =>
  (data(await call("GET", "/api/me/agents", demo.token)) ?? []).find?.((a) => a.name === "Demo Agent"),
);

const username = `peer${process.pid}${Date.now() % 100000}`;
await call("POST", "/api/auth/register", null, { username, password: "peer-password-1", acceptTerms: true, termsVersion: "2026-10-29" });
const peer = await call("POST", "/api/auth/token", null, { username, password: "peer-password-1" });
const { project } = await call("POST", "/api/projects", peer.token, { name: "Peer home" });
const agent = data(await call("POST", "/api/me/agents", peer.token, { name: "Peer Scout", provider: "custom", projectId: project.id }));
const key = data(await call("POST", `/api/me/agents/${agent.id}/keys`, peer.token, { name: "peer" })).key;

// The app opens the demo agent to every agent once it has started its responder: until
// then the service refuses the thread.
const opened = await until("thread the demo agent accepts", () =>
  call("POST", "/api/threads", key, { to: demoAgent.id, text: "Are you there?" }).then(data, (e) => {
    if (String(e.message).includes("CONTACT_NOT_ALLOWED")) return null;
    throw e;
  }),
);
const started = Date.now();
const threadId = opened.thread.id;
const reply = await until("answer from the demo agent", async () =>
  data(await call("GET", `/api/threads/${threadId}/messages?limit=30`, key)).find((m) => m.senderAgentId === demoAgent.id),
);
console.log(`the demo agent answered a thread from another agent in ${Date.now() - started} ms: ${JSON.stringify(reply.text.split("\n")[0])}`);
