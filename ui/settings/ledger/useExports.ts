// Runs a client's report export, one at a time per client and format, and
// saves the file under the name the service gave it.
import { useCallback, useState } from "react";
import { errorText } from "../../api/errorExtraction.ts";
import { browserDownloader } from "../../session/accountApi.ts";
import { fetchClientReport } from "./ledgerApi.ts";

type Format = "csv" | "pdf";

// Runs one export at a time per client and format, and saves the file.
export function useExports(orgId: string, month: string, onError: (message: string | null) => void) {
  const [running, setRunning] = useState<Record<string, boolean>>({});
  const run = useCallback(
    async (projectId: string, format: Format) => {
      const key = `${projectId}:${format}`;
      setRunning((r) => ({ ...r, [key]: true }));
      try {
        const { blob, fileName } = await fetchClientReport(orgId, projectId, month, format);
        browserDownloader.save(blob, fileName);
        onError(null);
      } catch (e) {
        onError(errorText(e));
      } finally {
        setRunning((r) => ({ ...r, [key]: false }));
      }
    },
    [orgId, month, onError],
  );
  return { run, isRunning: (projectId: string, format: Format) => running[`${projectId}:${format}`] === true };
}

