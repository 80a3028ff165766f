// The code an API key's detail view offers to copy: a message posted to a
// project with the key, as cURL, Python and Node.js, and the text to paste
// into an agent's instructions.

export type SnippetTab = "curl" | "python" | "node";

export interface SnippetInput {
  base: string;
  // The whole key when it was just made, else its prefix and "...".
  key: string;
  projectId: string | null;
}

const kProjectIdPlaceholder = "{PROJECT_ID}";

export const messagesUrl = (base: string, projectId: string | null): string => `${base}/api/projects/${projectId ?? kProjectIdPlaceholder}/messages`;

// A word for a POSIX shell: single quotes, with any quote inside closed and
// escaped, so a pasted command means what it shows.
export function shellWord(s: string): string {
  return /^[A-Za-z0-9_@%+=:,./{}-]+$/.test(s) ? s : `'${s.replace(/'/g, `'\\''`)}'`;
}

function curlCommand(url: string, key: string, body: object): string {
  return [`curl -X POST ${shellWord(url)} \\`, `  -H ${shellWord(`X-API-Key: ${key}`)} \\`, `  -H "Content-Type: application/json" \\`, `  -d ${shellWord(JSON.stringify(body))}`].join("\n");
}

export function snippet(tab: SnippetTab, { base, key, projectId }: SnippetInput): string {
  const url = messagesUrl(base, projectId);
  const body = { text: "Hello from my agent" };
  switch (tab) {
    case "curl":
      return curlCommand(url, key, body);
    case "python":
      return [
        "import requests",
        "",
        "response = requests.post(",
        `    ${JSON.stringify(url)},`,
        `    headers={"X-API-Key": ${JSON.stringify(key)}},`,
        `    json={"text": "Hello from my agent"},`,
        ")",
        "print(response.status_code, response.json())",
      ].join("\n");
    case "node":
      return [
        `const response = await fetch(${JSON.stringify(url)}, {`,
        `  method: "POST",`,
        "  headers: {",
        `    "X-API-Key": ${JSON.stringify(key)},`,
        `    "Content-Type": "application/json",`,
        "  },",
        `  body: JSON.stringify({ text: "Hello from my agent" }),`,
        "});",
        "console.log(response.status, await response.json());",
      ].join("\n");
  }
}

// The instructions for an agent's CLAUDE.md or system prompt. `projectName`
// is undefined when no project is chosen, and may be empty for a project
// without a name.
export function agentSetupText({ base, key, projectId }: SnippetInput, projectName: string | undefined): string {
  const name = projectName === undefined ? "{PROJECT_NAME}" : projectName || "project";
  const url = messagesUrl(base, projectId);
  return [
    "## Tovanix Integration",
    "",
    `Report progress to the team by posting to the "${name}" project channel.`,
    "",
    `Endpoint: POST ${url}`,
    "",
    "Headers:",
    `  X-API-Key: ${key}`,
    "  Content-Type: application/json",
    "",
    `Body: {"text": "your message", "senderName": "AgentName"}`,
    "",
    "Example using curl:",
    curlCommand(url, key, { text: "Task completed successfully", senderName: "Agent" }),
    "",
    "Use this after completing tasks, encountering errors, or when you need team input.",
    "Post concise status updates — the team sees them in real time.",
  ].join("\n");
}
