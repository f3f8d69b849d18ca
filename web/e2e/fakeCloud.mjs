// Starts the fake cloud service (`noteloom_fake_cloud`, built beside `noteloom`) for end-to-end
// tests, and seeds and inspects it through its control routes under /__fake/.
//
//   const cloud = await startFakeCloud();
//   await cloud.addAccount({ email: 'ada@example.test', password: 'pw', name: 'Ada' });
//   const bridge = await startBridge({ env: cloud.bridgeEnv });
//   ...
//   await cloud.stop();
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';

import { noteloomBinary } from './harness.mjs';

/** The executable: NOTELOOM_FAKE_CLOUD_BIN, else the one in the noteloom binary's build folder. */
export const fakeCloudBinary =
  process.env.NOTELOOM_FAKE_CLOUD_BIN ?? join(dirname(noteloomBinary), 'noteloom_fake_cloud');

/** Starts the service on a free port; resolves once it printed its address. */
export async function startFakeCloud() {
  if (!existsSync(fakeCloudBinary)) {
    throw new Error(
      `The fake cloud executable ${fakeCloudBinary} does not exist; build the noteloom_fake_cloud target.`,
    );
  }
  const child = spawn(fakeCloudBinary, [], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk) => (stdout += chunk));
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const baseUrl = await new Promise((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error(`The fake cloud did not start in time. ${stderr}`)),
      10000,
    );
    child.stdout.on('data', () => {
      const match = stdout.match(/NoteLoom fake cloud listening on (\S+)/);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`The fake cloud exited with ${code}. ${stderr}`));
    });
  });

  async function control(method, path, body) {
    const response = await fetch(`${baseUrl}/__fake/${path}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const reply = await response.json();
    if (!response.ok) throw new Error(`fake cloud ${method} ${path}: ${reply.error}`);
    return reply;
  }

  return {
    baseUrl,
    /** The environment that makes a bridge sign in against this service by default. */
    bridgeEnv: { NOTELOOM_TEST_API_BASE_URL: baseUrl },
    /** What the process wrote so far (it logs nothing about requests). */
    output: () => stdout + stderr,
    /** { email, password, access_key?, name?, username?, id? } → the account id. */
    addAccount: async (account) => (await control('POST', 'accounts', account)).id,
    /** A device already signed in: { email, device_id, device_name? } → its token. */
    issueDeviceToken: async (device) => (await control('POST', 'device-tokens', device)).token,
    /** { email, path, content, title?, tags?, ... } → the feed position of its write. */
    addPage: async (page) => (await control('POST', 'pages', page)).seq,
    /**
     * Another device's edit of a page, as its sync writes it (title, tags and document kept):
     * { email, device_id, path, content } → the feed position of its write.
     */
    writePageAs: async ({ email, device_id, path, content }) =>
      (await control('POST', 'pages', { email, device_id, path, content })).seq,
    /**
     * The account's cloud vault: { pages: { [path]: { content, content_hash, document_id, title } },
     * files: { [path]: { content_hash, size_bytes } } }.
     */
    vault: (email) => control('GET', `vault?email=${encodeURIComponent(email)}`),
    /** One cloud page { content, content_hash, document_id, title }, or null when there is none. */
    cloudPage: async (email, path) =>
      (await control('GET', `vault?email=${encodeURIComponent(email)}`)).pages[path] ?? null,
    /** { email, path, content | content_base64, mime_type? } → the feed position of its write. */
    addFile: async (file) => (await control('POST', 'files', file)).seq,
    /** { email, path, op?, content_hash?, device_id?, origin? } → its feed position. */
    pushChange: async (change) => (await control('POST', 'changes', change)).seq,
    /**
     * Scripts a fault over a route: { method, path, prefix?, status?, body?, headers?, delay_ms?,
     * close_without_reply?, cut_after?, stall_after?, framing?, redirects?, times? }.
     */
    fault: (fault) => control('POST', 'faults', fault),
    /**
     * Scripts a reply of the documents or archives route family ('documents' | 'archives'):
     * { method?, path, status?, body? (any JSON) | raw? (text), content_type?, headers?, times? },
     * the path below the family's prefix ("/limits", "/trash?limit=5").
     */
    scriptProxyReply: (family, reply) => control('POST', `proxies/${family}/replies`, reply),
    /**
     * The family's requests, paths below its prefix: [{ method, target, path, query, headers, body }].
     * For 'documents' this logs every documents request, the journal's own and those of the app's
     * documents proxy alike (they look the same on the wire).
     */
    proxyRequests: (family) => control('GET', `proxies/${family}/requests`),
    /** Every request the service got: [{ method, target, path, query, headers: [[name, value]], body }]. */
    requests: () => control('GET', 'requests'),
    clearRequests: () => control('DELETE', 'requests'),
    /**
     * The next live-channel connections follow these scripts, in order, replacing earlier ones:
     * [{ answer?: 'accept' | 'accept-then-close' | 'accept-then-drop' | 'no-subprotocol' |
     * 'no-answer', hello? (default true), frames? (texts sent as given), burst? (that many event
     * frames), times? (connections it serves; every later one when absent) }].
     */
    scriptLive: (scripts) => control('POST', 'live', { scripts }),
    /** The number of open live-channel connections. */
    liveConnections: async () => (await control('GET', 'live')).connections,
    /** [{ email, device_id, device_name, device_type, revoked, acked_seq }]. */
    devices: () => control('GET', 'devices'),
    reset: () => control('POST', 'reset'),
    /** Stores an account photo, one version more: { email, content_base64, has_publication? } → the version. */
    seedPhoto: async (photo) => (await control('POST', 'photo', photo)).version,
    /** The account's photo state with its content_base64 (null when it has no photo). */
    photo: (email) => control('GET', `photo?email=${encodeURIComponent(email)}`),
    /** Shapes the photo service's answers: { superseded?, image?, answer?, image_type? } (photo_service.h). */
    scriptPhoto: (script) => control('POST', 'photo/script', script),
    /**
     * Seeds a document: { email, path, content, id?, metadata?, owner_email?, role?, trashed_at?,
     * manifest?, assets_stale? } → the document as GET /documents/{id} answers it.
     */
    seedDocument: (document) => control('POST', 'documents', document),
    /**
     * The document as its owner reads it, with `revisions` (oldest first), `annotations`
     * { comments, suggestions } and `roles` { [account id]: role }.
     */
    documentState: (id) => control('GET', `documents/${encodeURIComponent(id)}`),
    /**
     * A revision saved elsewhere: { id, content, metadata?, reason? (default 'legacy-write') } →
     * the document. Saving 100 or more gives the version list a second page.
     */
    saveDocument: (save) => control('POST', 'documents/save', save),
    /**
     * Shares a document with an account: { document_id, email, role: 'reader' | 'commenter' |
     * 'editor' } → the roles by account id. An account meant to have its grant changed or removed
     * through the app needs a UUID id (addAccount's `id`): the documents proxy admits no other.
     */
    grantDocument: (grant) => control('POST', 'documents/grants', grant),
    /**
     * A review comment: { document_id, email (its author), body, revision_id? (default the
     * current one), from?, to? (UTF-16 offsets, default 0), quote? (default the text of the
     * range), resolved? } → the comment as GET /documents/{id}/annotations shows it.
     */
    addDocumentComment: (comment) => control('POST', 'documents/comments', comment),
    /**
     * A suggested edit: { document_id, email (its author), replacement, revision_id? (also its base
     * revision), from?, to?, quote?, status? ('pending' | 'accepted' | 'rejected') } → the suggestion.
     */
    addDocumentSuggestion: (suggestion) => control('POST', 'documents/suggestions', suggestion),
    /**
     * Stores a revision asset: { document_id, revision_id, content | content_base64 | size,
     * content_type? (null: no header), hash? } → its hash.
     */
    addDocumentAsset: async (asset) => (await control('POST', 'documents/assets', asset)).hash,
    /**
     * Holds the next documents request whose method matches (default any) and whose path (whole, or
     * below "/documents") matches the regular expression `path` → the hold's id.
     */
    holdDocumentRequest: async ({ method, path }) =>
      (await control('POST', 'documents/holds', { method, path })).id,
    /** Resolves once the held request arrived (polls; rejects after `timeoutMs`). */
    async waitDocumentRequest(id, timeoutMs = 10000) {
      const deadline = Date.now() + timeoutMs;
      while (!(await control('GET', `documents/holds/${id}`)).arrived) {
        if (Date.now() > deadline) throw new Error(`The held documents request ${id} did not arrive.`);
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
    },
    /** Lets the held request answer. */
    releaseDocumentRequest: (id) => control('POST', `documents/holds/${id}/release`),
    /**
     * Fails the next matching documents request: { method?, path (regular expression), status?,
     * body?, close_without_reply?, ...a fault, times? (default 1) }.
     */
    failDocumentRequest: (fault) => control('POST', 'documents/faults', fault),
    /**
     * Lets the next matching documents request take effect and changes one member of its answer:
     * { method?, path (regular expression), pointer (a JSON pointer such as "/revision/number"),
     * value? (absent: the member is removed) }.
     */
    tamperDocumentAnswer: (tamper) => control('POST', 'documents/tampers', tamper),
    /**
     * Shapes the later print previews (POST /documents/exports/preview) instead of the plain
     * rendering of the page: { html?, html_size? (grown to that many bytes), omit_html?, filename?
     * (any JSON), omit_filename?, delay_ms?, times? (default: every later preview) }.
     */
    scriptExportPreview: (script) => control('POST', 'documents/exports/preview', script),
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        await new Promise((resolve) => child.once('exit', resolve));
      }
    },
  };
}
