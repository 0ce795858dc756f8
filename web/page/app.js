// The web console's page: the node list, one door's screen in xterm.js,
// and the alert when a door rings. It speaks to the server over one
// WebSocket (see web/browser_messages.h); every text from a door is put in
// the page as text, never as markup.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);

  // The PC's sixteen colours, in ANSI order.
  const kPalette = {
    background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
    blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
    brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55',
    brightYellow: '#ffff55', brightBlue: '#5555ff', brightMagenta: '#ff55ff',
    brightCyan: '#55ffff', brightWhite: '#ffffff',
  };

  let socket = null;
  let readOnly = true;
  let viewing = 0;          // pid of the door on screen, 0 for none
  let doors = [];           // the last list
  let before = new Map();   // pid -> {state, rings} of the list before
  let notification = null;
  let audio = null;
  let terminal = null;

  function send(text) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(text);
  }

  // ---- sound and notifications

  function wakeAudio() {
    if (!audio && window.AudioContext) audio = new AudioContext();
    if (audio && audio.state === 'suspended') audio.resume();
  }
  document.addEventListener('click', wakeAudio, { capture: true });
  document.addEventListener('keydown', wakeAudio, { capture: true });

  // Two short tones, like the door's own bell.
  function ring() {
    wakeAudio();
    if (!audio) return;
    [0, 0.25].forEach((start) => {
      const tone = audio.createOscillator();
      const gain = audio.createGain();
      tone.frequency.value = 880;
      gain.gain.value = 0.2;
      tone.connect(gain).connect(audio.destination);
      tone.start(audio.currentTime + start);
      tone.stop(audio.currentTime + start + 0.15);
    });
  }

  function describePage(door) {
    const who = door.caller || 'The caller';
    return `Node ${door.node}: ${who} is paging` + (door.reason ? `: ${door.reason}` : '');
  }

  function notify(door) {
    if (!('Notification' in window) || Notification.permission !== 'granted') return;
    if (notification) notification.close();
    notification = new Notification(`Node ${door.node} is paging`, {
      body: (door.caller || 'The caller') + (door.reason ? `: ${door.reason}` : ''),
      tag: `portico-page-${door.pid}`,
      requireInteraction: true,
    });
    notification.onclick = () => {
      window.focus();
      answer(door.pid);
    };
  }

  function endAlert() {
    $('paging').hidden = true;
    if (notification) {
      notification.close();
      notification = null;
    }
  }

  $('alerts').addEventListener('click', () => {
    wakeAudio();
    if ('Notification' in window) {
      Notification.requestPermission().then(showAlertState);
    }
  });

  function showAlertState() {
    const button = $('alerts');
    const granted = 'Notification' in window && Notification.permission === 'granted';
    button.textContent = granted ? 'Alerts on' : 'Enable alerts';
    button.disabled = granted;
  }

  // ---- the node list

  function cell(row, text) {
    const td = document.createElement('td');
    td.textContent = text;
    row.appendChild(td);
    return td;
  }

  function button(label, className, action) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.className = className;
    b.addEventListener('click', action);
    return b;
  }

  function stateText(door) {
    if (door.state === 'ringing') {
      return 'ringing' + (door.reason ? `: ${door.reason}` : '') + ` (${door.rings})`;
    }
    return door.state;
  }

  function showNodes(list) {
    doors = list;
    const body = $('nodes').tBodies[0];
    body.replaceChildren();
    for (const door of list) {
      const row = document.createElement('tr');
      row.dataset.pid = door.pid;
      row.className = door.state;
      cell(row, String(door.node));
      cell(row, door.program);
      cell(row, door.caller);
      cell(row, stateText(door));
      cell(row, door.minutesLeft < 0 ? '?' : String(door.minutesLeft));
      cell(row, String(door.viewers));
      const actions = cell(row, '');
      actions.appendChild(button('View', 'view', () => view(door.pid)));
      if (door.state === 'ringing') {
        actions.appendChild(button('Answer', 'answer', () => answer(door.pid)));
      }
      body.appendChild(row);
    }
    $('nodes').hidden = list.length === 0;
    $('no-doors').hidden = list.length !== 0;
    alertOnRinging(list);
    if (viewing) showTitle();
  }

  // A door that starts ringing alerts every page; each ring sounds again.
  function alertOnRinging(list) {
    const ringing = list.filter((d) => d.state === 'ringing');
    for (const door of ringing) {
      const was = before.get(door.pid);
      if (!was || was.state !== 'ringing') {
        ring();
        notify(door);
      } else if (door.rings > was.rings) {
        ring();
      }
    }
    before = new Map(list.map((d) => [d.pid, { state: d.state, rings: d.rings }]));
    if (ringing.length === 0) return endAlert();
    const first = ringing[0];
    $('paging').hidden = false;
    $('paging').dataset.pid = first.pid;
    $('paging-text').textContent = describePage(first);
  }

  function answer(pid) {
    if (readOnly) return;
    send(`answer ${pid}`);
    view(pid);
  }

  $('paging-answer').addEventListener('click', () => answer(Number($('paging').dataset.pid)));
  $('paging-view').addEventListener('click', () => view(Number($('paging').dataset.pid)));

  // ---- one door's screen

  function showTitle() {
    const door = doors.find((d) => d.pid === viewing);
    $('view-title').textContent = door
      ? `Node ${door.node}: ${door.program}` + (door.caller ? `, ${door.caller}` : '') +
        (readOnly ? ' (watching)' : '')
      : 'The door has ended';
  }

  // 80 columns fit the window's width: a monospace glyph is about 0.6 of
  // its size wide.
  function fontSize() {
    return Math.max(6, Math.min(15, Math.floor((window.innerWidth - 24) / 48)));
  }
  window.addEventListener('resize', () => {
    if (terminal) terminal.options.fontSize = fontSize();
  });

  function makeTerminal() {
    terminal = new Terminal({
      cols: 80, rows: 25, scrollback: 0, theme: kPalette, fontSize: fontSize(),
      fontFamily: '"DejaVu Sans Mono", "Liberation Mono", monospace',
      disableStdin: readOnly, cursorBlink: false, convertEol: false,
    });
    terminal.open($('terminal'));
    terminal.onData(sendKeys);
  }

  // Keys in pieces the server takes (a paste can be long).
  function sendKeys(keys) {
    if (readOnly || !viewing) return;
    for (let at = 0; at < keys.length; at += 1000) {
      send(`keys ${viewing} ${keys.slice(at, at + 1000)}`);
    }
  }

  function view(pid) {
    if (!terminal) makeTerminal();
    viewing = pid;
    terminal.reset();
    $('view').hidden = false;
    showTitle();
    send(`view ${pid}`);
    terminal.focus();
  }

  for (const b of document.querySelectorAll('#keys button[data-key]')) {
    b.addEventListener('click', () => {
      sendKeys(b.dataset.key);
      if (terminal) terminal.focus();
    });
  }

  $('close-view').addEventListener('click', () => {
    viewing = 0;
    send('leave');
    $('view').hidden = true;
  });

  // ---- the server

  function connect() {
    const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    socket = new WebSocket(scheme + location.host + '/ws');
    socket.onopen = () => {
      $('status').textContent = 'connected';
      if (viewing) send(`view ${viewing}`);
    };
    socket.onclose = () => {
      $('status').textContent = 'disconnected: trying again';
      // A session that ended (the server restarted, a day unused) goes
      // back to the login form; anything else is tried again.
      fetch('/', { method: 'HEAD', cache: 'no-store' })
        .then((res) => (res.status === 401 ? location.reload() : setTimeout(connect, 2000)))
        .catch(() => setTimeout(connect, 2000));
    };
    socket.onmessage = (event) => {
      const message = JSON.parse(event.data);
      switch (message.type) {
        case 'hello':
          readOnly = message.readOnly;
          document.body.classList.toggle('read-only', readOnly);
          $('role').textContent = readOnly ? 'read-only' : '';
          if (terminal) terminal.options.disableStdin = readOnly;
          break;
        case 'nodes':
          showNodes(message.nodes);
          break;
        case 'screen':
          if (terminal && message.pid === viewing) terminal.write(message.data);
          break;
        case 'gone':
          if (message.pid === viewing) $('view-title').textContent = 'The door has ended';
          break;
      }
    };
  }

  showAlertState();
  connect();
})();
