import { startTestServer, account, project, realtime, connected, projectChannelName } from "../test/helpers.ts";
const s = await startTestServer();
const a = await account(s.baseUrl);
const pid = await project(s.baseUrl, a);
for (const fmt of ["json", "msgpack"] as const) {
  const c = realtime(s, a, fmt);
  await connected(c);
  console.log(fmt, "connected", c.connection.id);
  const ch = c.channels.get(projectChannelName(pid));
  await ch.attach();
  const got = new Promise((r) => ch.subscribe((m) => r(m)));
  await ch.publish("message", { type: "chunk", text: "hi" });
  const m: any = await got;
  console.log(fmt, "got", m.name, m.data, m.clientId, m.connectionId);
  await ch.presence.enter({ userId: a.userId });
  console.log(fmt, "presence", (await ch.presence.get()).map((p) => [p.clientId, p.data]));
  c.close();
}
await s.close();
