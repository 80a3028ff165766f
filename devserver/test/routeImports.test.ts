// The route files import downward only: what two routes share lives in a
// module of its own outside routes/, so no route file reaches, through any
// chain of imports, a route file that imports it back.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";

const kSrc = resolve(import.meta.dirname, "../src");

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? sourceFiles(join(dir, e.name)) : e.name.endsWith(".ts") ? [join(dir, e.name)] : []));
}

// The files of src/ that a file imports (type-only imports included: they
// tie the files together for a reader as much as any other).
function importsOf(file: string): string[] {
  const text = readFileSync(file, "utf8");
  return [...text.matchAll(/^\s*(?:import|export)\b[^;]*?\bfrom\s+"(\.[^"]+)"/gms)].map((m) => resolve(dirname(file), m[1]!));
}

// A chain of imports from a route file back to itself, or null.
function cycleThroughRoutes(graph: Map<string, string[]>): string[] | null {
  const done = new Set<string>();
  const path: string[] = [];
  const visit = (file: string): string[] | null => {
    const at = path.indexOf(file);
    if (at >= 0) {
      const cycle = path.slice(at).concat(file);
      return cycle.some((f) => f.includes("/routes/")) ? cycle : null;
    }
    if (done.has(file)) return null;
    path.push(file);
    for (const next of graph.get(file) ?? []) {
      const found = visit(next);
      if (found) return found;
    }
    path.pop();
    done.add(file);
    return null;
  };
  for (const file of graph.keys()) {
    const found = visit(file);
    if (found) return found;
  }
  return null;
}

describe("route imports", () => {
  it("no route file imports, through any chain, a route file that imports it back", () => {
    const graph = new Map(sourceFiles(kSrc).map((f) => [f, importsOf(f)]));
    assert.ok([...graph.keys()].some((f) => f.endsWith("/routes/network.ts")), "the route files were found");
    const cycle = cycleThroughRoutes(graph);
    assert.equal(cycle && cycle.map((f) => relative(kSrc, f)).join(" → "), null);
  });
});
