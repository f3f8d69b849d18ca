// What the benchmarks that time commands through the development bridge share: a client on one
// kept-alive connection, quantiles and the rows they print.
import http from "node:http";
import { loadavg } from "node:os";

/**
 * POSTs to the server at `origin` over one kept-alive connection through node:http, with the
 * bridge's `token`: the client's own cost stays well below a millisecond, where fetch adds one or
 * two. `post` resolves to the reply's text.
 */
export function keptAliveConnection(origin, token) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const { hostname, port } = new URL(origin);
  return {
    post(path, body) {
      return new Promise((resolve, reject) => {
        const request = http.request(
          {
            host: hostname,
            port,
            path,
            method: "POST",
            agent,
            headers: {
              Authorization: `Bearer ${token}`,
              "Content-Type": "application/json",
              "Content-Length": Buffer.byteLength(body),
            },
          },
          (response) => {
            const chunks = [];
            response.on("data", (chunk) => chunks.push(chunk));
            response.on("end", () =>
              resolve(Buffer.concat(chunks).toString("utf8")),
            );
            response.on("error", reject);
          },
        );
        request.on("error", reject);
        request.end(body);
      });
    },
    close: () => agent.destroy(),
  };
}

/** A kept-alive connection to `bridge` whose `invoke` answers a command's result or throws its error. */
export function bridgeClient(bridge) {
  const connection = keptAliveConnection(bridge.origin, bridge.token);
  return {
    ...connection,
    async invoke(name, args) {
      const reply = JSON.parse(
        await connection.post(`/ipc/${name}`, JSON.stringify(args)),
      );
      if ("error" in reply) throw new Error(`${name}: ${reply.error}`);
      return reply.ok;
    },
  };
}

export const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.round(q * (sorted.length - 1))];
};

/** Prints the median and 95th percentile of `values` (milliseconds), counted in `unit`. */
export function printRow(name, values, { nameWidth, digits, unit }) {
  console.log(
    `${name.padEnd(nameWidth)} median ${quantile(values, 0.5).toFixed(digits).padStart(8)} ms   p95 ${quantile(
      values,
      0.95,
    )
      .toFixed(digits)
      .padStart(8)} ms   (${values.length} ${unit})`,
  );
}

export function printLoadAverage() {
  console.log(
    `load average ${loadavg()
      .map((n) => n.toFixed(2))
      .join(" ")}`,
  );
}
