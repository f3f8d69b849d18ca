// What the benchmark puts into a page before its own scripts run (the application's page and the
// floor page alike), so that both are timed by the same code. Sent to the page as source text:
// nothing here may use the module's scope.
//
// window.__typing holds:
//   - keys: the event time of every typed character's keydown in a ProseMirror editor;
//   - framed: for each of those keys, the time from its event to the paint of the first frame drawn
//     after its keydown and keypress were handled, as the browser's event timing reports it (it
//     reports only events that took 16 ms or more);
//   - timed: for each key, the time from its event to the task after the callbacks of the first
//     frame after it. Used for a key the event timing does not report: the browser runs timers
//     after input and frames, so on a page that keeps it busy this one comes late, but such a key
//     took under 16 ms;
//   - stages: every document_bundle_stage request the page sent: when it was sent, when its reply
//     came, whether it succeeded, and how many typed characters its content holds after `anchor`
//     (the letters that follow the anchor in the staged Markdown);
//   - reset(): forgets the keys so far.
export function instrumentTyping(anchor) {
  const typing = { keys: [], framed: [], timed: [], stages: [], anchor };
  window.__typing = typing;
  let round = 0;
  typing.reset = () => {
    round += 1;
    typing.keys.length = 0;
    typing.framed.length = 0;
    typing.timed.length = 0;
  };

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
      const index = typing.keys.push(start) - 1;
      const started = round;
      setTimeout(() =>
        requestAnimationFrame(() =>
          setTimeout(() => {
            if (round === started) typing.timed[index] = performance.now() - start;
          }),
        ),
      );
    },
    true,
  );

  // A key's keydown and keypress entries start at its keydown's event time (the keypress comes from
  // the same key event); the keypress is the one whose handling inserts the text.
  const keyAt = (time) => {
    for (let index = typing.keys.length - 1; index >= 0; index--) {
      if (Math.abs(typing.keys[index] - time) < 2) return index;
      if (typing.keys[index] < time - 2) return -1;
    }
    return -1;
  };
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      if (entry.name !== 'keydown' && entry.name !== 'keypress') continue;
      const index = keyAt(entry.startTime);
      if (index < 0) continue;
      const painted = entry.startTime + entry.duration - typing.keys[index];
      typing.framed[index] = Math.max(typing.framed[index] ?? 0, painted);
    }
  }).observe({ type: 'event', durationThreshold: 16, buffered: true });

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
