// The desktop program's processes as the kernel counts them: the program and
// every process under it (WebKit's web and network processes), found through
// /proc, with the processor time and memory each has used so far.
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";

export interface ProcessUse {
  pid: number;
  name: string;
  // Processor time in user and kernel mode, in seconds.
  cpuSeconds: number;
  residentKb: number;
  // The resident memory with each shared page divided among its users, so
  // the figures of several processes add up without counting a page twice.
  proportionalKb: number;
  // The part of it that is the process's own (its heaps, shared memory with
  // its siblings), not pages of the files it maps: the libraries' share
  // falls when other programs map the same ones.
  ownKb: number;
}

const kTicksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"]).toString().trim()) || 100;

const readOr = (path: string): string | null => {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return null;
  }
};

// /proc/<pid>/stat: "pid (name) state ppid ...": the name may hold spaces
// and brackets, so fields are counted from the last ")".
function parseStat(text: string): { name: string; ppid: number; ticks: number } {
  const open = text.indexOf("(");
  const close = text.lastIndexOf(")");
  const fields = text.slice(close + 2).split(" ");
  // After the name: state is field 3, ppid 4, utime 14, stime 15.
  return { name: text.slice(open + 1, close), ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) };
}

const kbField = (text: string | null, field: string): number => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(text ?? "")?.[1] ?? 0);

function allProcesses(): Map<number, { name: string; ppid: number; ticks: number }> {
  const out = new Map<number, { name: string; ppid: number; ticks: number }>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = readOr(`/proc/${entry}/stat`);
    if (stat !== null) out.set(Number(entry), parseStat(stat));
  }
  return out;
}

// The program started on this X display (each desktop test has its own) and
// everything under it.
export function desktopProcessTree(display: string, programName = "tovanix"): number[] {
  const processes = allProcesses();
  const roots = [...processes.entries()]
    .filter(([pid, p]) => p.name === programName && (readOr(`/proc/${pid}/environ`) ?? "").split("\0").includes(`DISPLAY=${display}`))
    .map(([pid]) => pid);
  if (roots.length === 0) throw new Error(`no ${programName} process on display ${display}`);
  const tree = new Set(roots);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, p] of processes) {
      if (!tree.has(pid) && tree.has(p.ppid)) {
        tree.add(pid);
        grew = true;
      }
    }
  }
  return [...tree];
}

// What each process has used so far; a process gone since is left out.
export function processUse(pids: number[]): ProcessUse[] {
  const out: ProcessUse[] = [];
  for (const pid of pids) {
    const stat = readOr(`/proc/${pid}/stat`);
    if (stat === null) continue;
    const { name, ticks } = parseStat(stat);
    const rollup = readOr(`/proc/${pid}/smaps_rollup`);
    out.push({
      pid,
      name,
      cpuSeconds: ticks / kTicksPerSecond,
      residentKb: kbField(readOr(`/proc/${pid}/status`), "VmRSS"),
      proportionalKb: kbField(rollup, "Pss"),
      ownKb: kbField(rollup, "Pss_Anon") + kbField(rollup, "Pss_Shmem"),
    });
  }
  return out;
}

// Processes outside `tree` that map the named library: they take a share of
// its pages, so the tree's proportional figures fall while they run.
export function otherUsersOf(library: string, tree: number[]): number {
  const ours = new Set(tree);
  let count = 0;
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry) || ours.has(Number(entry))) continue;
    if (readOr(`/proc/${entry}/maps`)?.includes(library)) count++;
  }
  return count;
}
