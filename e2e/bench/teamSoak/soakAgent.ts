// The soak's agent: a script that names itself and the mention it answers on
// its first line at once, hands over to another agent when asked, and ends a
// second later (thirty when asked to linger, long enough to kill its host).
// It logs when it started and when it wrote its first line, so the bench can
// tell the agent's own time from the rest of the way.
import { chmodSync, existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

export interface SoakAgent {
  script: string;
  // Per tag answered: when the agent started and wrote its first line (ms since the epoch).
  timings(): Map<string, { started: number; firstLine: number }>;
}

// The reply's first line: "{agent} answering: @{agent} {tag}".
export const kFirstLine = / answering: @\S+ (soak-\d+c?)/;

export function soakAgent(dir: string): SoakAgent {
  const script = join(dir, "soak-agent");
  const log = join(dir, "soak-agent.log");
  writeFileSync(
    script,
    `#!/bin/bash
started=$EPOCHREALTIME
name=$1
prompt=$2
message=\${prompt##*$'\\n'---$'\\n'}
tag=$(grep -o "@$name soak-[0-9]*c\\?" <<<"$message" | tail -n 1)
printf '%s answering: %s\\n' "$name" "$tag"
first=$EPOCHREALTIME
printf '%s %s %s\\n' "\${tag#* }" "$started" "$first" >>'${log}'
# "pass to X": the reply mentions X with the tag's chain mark (the request
# names X without an at sign, so that X does not answer the request itself).
case "$message" in *"pass to "*)
  to=\${message##*pass to }
  to=\${to%%[!A-Za-z]*}
  printf '@%s %sc over to you.\\n' "$to" "\${tag#* }" ;;
esac
case "$message" in *linger*) sleep 30 ;; *) sleep 1 ;; esac
printf 'Done.\\n'
`,
  );
  chmodSync(script, 0o755);
  return {
    script,
    timings: () => {
      const out = new Map<string, { started: number; firstLine: number }>();
      if (!existsSync(log)) return out;
      for (const line of readFileSync(log, "utf8").split("\n")) {
        const [tag, started, first] = line.split(" ");
        if (tag && started && first) out.set(tag, { started: Number(started) * 1000, firstLine: Number(first) * 1000 });
      }
      return out;
    },
  };
}
