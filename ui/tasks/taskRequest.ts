// The create-task request a chat message makes: its first line, cut to 100
// characters, as title, and the whole text as description.
export interface TaskRequest {
  title: string;
  description: string;
  sourceMessageId: string;
}

export function taskRequestFromMessage(message: { id: string; text: string }): TaskRequest {
  const firstLine = message.text.split("\n")[0] ?? "";
  return { title: firstLine.slice(0, 100), description: message.text, sourceMessageId: message.id };
}
