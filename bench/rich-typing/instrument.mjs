// What the benchmark puts into a page before its own scripts run (the application's page and the
// floor page alike), so that both are timed by the same code. Sent to the page as source text:
// nothing here may use the module's scope.
//
// window.__typing holds:
//   - keys: the event time of every typed character's keydown in a ProseMirror editor;
//   - paints: for each of those keys, the time from its event to the end of the first frame drawn
//     after it (the task after that frame's callbacks, so layout and painting are inside);
//   - stages: every document_bundle_stage request the page sent: when it was sent, when its reply
//     came, whether it succeeded, and how many typed characters its content holds after `anchor`
//     (the letters that follow the anchor in the staged Markdown).
export function instrumentTyping(anchor) {
  const typing = { keys: [], paints: [], stages: [], anchor };
  window.__typing = typing;

  document.addEventListener(
    'keydown',
    (event) => {
      if (
        event.key.length !== 1 ||
        !(event.target instanceof Element) ||
        !event.target.closest('.ProseMirror')
      )
        return;
      const start = event.timeStamp;
      typing.keys.push(start);
      setTimeout(() =>
        requestAnimationFrame(() => setTimeout(() => typing.paints.push(performance.now() - start))),
      );
    },
    true,
  );

  // The typed letters after the anchor in the request's `content` member, read from the request's
  // text without parsing it, so that the timing code adds no parse of the whole page per stage.
  const typedLength = (body) => {
    const content = body.indexOf('"content":"');
    const at = content < 0 ? -1 : body.indexOf(anchor, content);
    if (at < 0) return -1;
    let end = at + anchor.length;
    while (end < body.length && /[a-z]/.test(body[end])) end += 1;
    return end - at - anchor.length;
  };

  const send = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const url = typeof input === 'string' ? input : input.url;
    if (!url.endsWith('/ipc/document_bundle_stage') || typeof init?.body !== 'string')
      return send(input, init);
    const stage = { sent: performance.now(), replied: null, ok: null, typed: typedLength(init.body) };
    typing.stages.push(stage);
    const response = await send(input, init);
    stage.replied = performance.now();
    response
      .clone()
      .text()
      .then((text) => (stage.ok = text.startsWith('{"ok"')));
    return response;
  };
}
