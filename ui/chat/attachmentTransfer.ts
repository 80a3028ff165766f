// Sends a file's bytes to a storage address with PUT, reporting progress.
// fetch cannot report upload progress, so this one transfer uses
// XMLHttpRequest.

export interface TransferResult {
  status: number;
}

// Resolves with the final status of any answer; rejects only when no answer
// came (a transport error or an abort).
export function putWithProgress(url: string, body: Blob, contentType: string, onProgress?: (percent: number) => void): Promise<TransferResult> {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open("PUT", url);
    xhr.setRequestHeader("Content-Type", contentType);
    xhr.upload.onprogress = (e) => {
      if (e.lengthComputable && e.total > 0) onProgress?.((e.loaded / e.total) * 100);
    };
    xhr.onload = () => resolve({ status: xhr.status });
    xhr.onerror = () => reject(new Error("network error"));
    xhr.onabort = () => reject(new Error("aborted"));
    xhr.send(body);
  });
}
