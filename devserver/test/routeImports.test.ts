// What a route file offers the rest of the devserver is its register function
// and nothing else: whatever two routes share (board settings, the org key
// caller, handle checks, thread views) lives in a module of its own outside
// routes/, so route files import downward only and none reaches into another
// for a helper.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";

const kSrc = resolve(import.meta.dirname, "../src");
const kRoutes = join(kSrc, "routes");
const kRegisterFunction = /^register[A-Z]\w*$/;

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? sourceFiles(join(dir, e.name)) : e.name.endsWith(".ts") ? [join(dir, e.name)] : []));
}

interface Import {
  from: string;
  names: string[];
}

// The names an import or re-export clause takes: "default" for a default
// import, "*" for a namespace or a re-export of everything; type-only names
// count like any other.
function clauseNames(clause: string): string[] {
  const names: string[] = [];
  const braced = /\{([^}]*)\}/.exec(clause);
  if (braced) {
    for (const part of braced[1]!.split(",")) {
      const name = part.trim().replace(/^type\s+/, "").split(/\s+as\s+/)[0]!.trim();
      if (name) names.push(name);
    }
  }
  const outside = clause.replace(/\{[^}]*\}/, "").replace(/^\s*type\s+/, "");
  if (/\*/.test(outside)) names.push("*");
  if (/^\s*[A-Za-z_$][\w$]*\s*(,|$)/.test(outside)) names.push("default");
  return names;
}

function importsOf(file: string): Import[] {
  const text = readFileSync(file, "utf8");
  return [...text.matchAll(/^\s*(?:import|export)\s+([^;]*?)\s*\bfrom\s+"(\.[^"]+)"/gms)].map((m) => ({
    from: resolve(dirname(file), m[2]!),
    names: clauseNames(m[1]!),
  }));
}

// Every name a file of src/ takes from a route file other than itself that is
// not a register function, as "importer: name (route file)".
function helpersTakenFromRoutes(): string[] {
  const found: string[] = [];
  for (const file of sourceFiles(kSrc)) {
    for (const imp of importsOf(file)) {
      if (dirname(imp.from) !== kRoutes || imp.from === file) continue;
      for (const name of imp.names.filter((n) => !kRegisterFunction.test(n))) {
        found.push(`${relative(kSrc, file)}: ${name} (${relative(kSrc, imp.from)})`);
      }
    }
  }
  return found;
}

describe("route imports", () => {
  it("reads the names of every kind of import clause", () => {
    const cases: [string, string[]][] = [
      ["{ registerAuthRoutes }", ["registerAuthRoutes"]],
      ["{ registerBoardRoutes, boardSettings as settings }", ["registerBoardRoutes", "boardSettings"]],
      ["type { LinkRouteOptions }", ["LinkRouteOptions"]],
      ["{ type Body, registerX }", ["Body", "registerX"]],
      ["* as boards", ["*"]],
      ["*", ["*"]],
      ["routes", ["default"]],
      ["routes, { registerX }", ["registerX", "default"]],
      ["{\n  registerA,\n  helper,\n}", ["registerA", "helper"]],
    ];
    for (const [clause, names] of cases) assert.deepEqual(clauseNames(clause), names, clause);
  });

  it("a file takes nothing from a route file but its register function", () => {
    const files = sourceFiles(kSrc);
    assert.ok(files.some((f) => f.endsWith("/routes/network.ts")), "the route files were found");
    assert.ok(files.some((f) => importsOf(f).some((i) => dirname(i.from) === kRoutes)), "imports of route files were found");
    assert.deepEqual(helpersTakenFromRoutes(), []);
  });
});
