// Interface wording in Russian and English. Publishes one global, ORVN_I18N; Russian is the
// default and the fallback for every key. Station names and genres are brand texts and are
// never looked up here.
(function install(global) {
  'use strict';

  const DICT = {
    ru: {
      'tb.volume': 'Громкость',
      'tb.settings': 'Настройки',
      'tb.mini': 'Мини-плеер',
      'tb.min': 'Свернуть',
      'tb.close': 'Закрыть',
      'mini.title': 'Мини-плеер',
      'mini.prev': 'Предыдущая станция',
      'mini.next': 'Следующая станция',
      'mini.play': 'Играть / стоп',
      'mini.expand': 'Развернуть окно',
      'vol.label': 'Громкость',
      'vol.title': 'Регулятор громкости',
      'set.open': 'Открыть настройки',
      'list.title': 'Станции',
      'player.title': 'Плеер',
      'player.back': 'Назад к станциям',
      'player.repaint': 'Новый цвет станции',
      'player.repaintFor': 'Новый цвет для {name}',
      'player.repaintLocked': 'Сначала выключите цвет с обложки',
      'list.share': 'Поделиться треком',
      'list.shareTrackOk': 'Ссылка на трек скопирована',
      'list.shareFail': 'Не удалось скопировать ссылку',
      'list.shareNodl': 'Скачивание: замок закрыт — нельзя, открыт — можно',
      'list.shareNodlOn': 'Замок закрыт — скачивание запрещено',
      'list.shareNodlOff': 'Замок открыт — скачивание разрешено',
      'set.title': 'Настройки',
      'set.back': 'Назад',
      'set.group.sound': 'Звук',
      'set.fade': 'Плавное включение и выключение',
      'lab.group': 'Громкость · PROD',
      'lab.flat': 'FLAT',
      'lab.dry': 'Эфир',
      'lab.trim6': '−6 дБ',
      'lab.trim8': '−8 дБ',
      'lab.agc': 'AGC',
      'lab.hint.flat': 'Оригинальный трек. Клиент ничего не красит и не усиливает.',
      'lab.hint.dry': 'Как на проде: файл → Icecast без обработки, 0 дБ.',
      'lab.hint.trim6': 'Как amplify в Liquidsoap: весь эфир −6 дБ.',
      'lab.hint.trim8': 'Как amplify −8 дБ. Горячий мастеринг ближе к −14 LUFS.',
      'lab.hint.agc': 'Клиентский AGC + лимитер (режим Эфир). Не сервер.',
      'lab.meter.flat': 'оригинал · без обработки',
      'lab.toast.flat': 'Прод: FLAT, оригинал',
      'lab.toast.dry': 'Прод: эфир как Icecast',
      'lab.toast.trim6': 'Прод: trim −6 дБ',
      'lab.toast.trim8': 'Прод: trim −8 дБ',
      'lab.toast.agc': 'Прод: клиентский AGC',
      'set.group.player': 'Плеер',
      'set.coverColors': 'Цвета с обложки',
      'set.coverColorsHint': 'Список станций и плеер красятся в цвет текущей обложки.',
      // Track-change notifications
      'set.notifyTrack': 'Уведомлять о смене трека',
      'set.notifyTrackHint': 'Когда окно скрыто, свёрнуто или в мини-режиме.',
      'coverMatch.title': 'Цвет с обложки',
      'coverMatch.on': 'Список и плеер как у обложки',
      'coverMatch.off': 'Цвет вручную, капля снова работает',
      'set.group.start': 'Запуск',
      'set.autostart': 'Запускать при входе в систему',
      'set.resumeStation': 'Открывать последнюю станцию',
      'set.autoplay': 'Играть сразу после запуска',
      'set.startMini': 'Запускать мини-плеером',
      'set.group.window': 'Окно',
      'set.alwaysOnTop': 'Поверх всех окон',
      'set.closeToTray': 'Закрывать в трей',
      'set.closeToTrayNoHost': 'Значок в трее здесь не виден: окно будет свёрнуто, а не скрыто.',
      'set.confirmQuit': 'Спрашивать перед выходом',
      'set.group.mini': 'Мини-плеер',
      'set.miniTrack': 'Трек вместо названия станции',
      'set.miniDark': 'Тёмная полоска',
      'set.group.hotkeys': 'Горячие клавиши',
      'set.hk.toggle': 'Играть / стоп',
      'set.hk.prev': 'Предыдущая станция',
      'set.hk.next': 'Следующая станция',
      'set.hk.mini': 'Мини-плеер',
      'set.mediaKeys': 'Медиаклавиши ⏯ ⏮ ⏭',
      'set.osCover': 'Обложка трека',
      'set.osCoverHint': 'В окне плеера и в системном Now Playing.',
      'set.mediaHint': 'macOS не отдаёт клавиши ⏯ ⏮ ⏭ без разрешения. Включите ORVANE в «Универсальном доступе» и перезапустите приложение.',
      'set.mediaHintDesktop': 'Клавиши воспроизведения, предыдущего и следующего трека занял рабочий стол. Они всё равно управляют ORVANE — через медиапанель рабочего стола.',
      'set.mediaHintWayland': 'В сеансе Wayland клавиши воспроизведения, предыдущего и следующего трека доходят до ORVANE через медиапанель рабочего стола, а клавиши громкости остаются за рабочим столом.',
      'set.mediaGrant': 'Открыть «Универсальный доступ»',
      'set.group.colors': 'Цвета',
      'set.randomColors': 'Случайные цвета станций',
      'set.repaintAll': 'Перекрасить все станции',
      'set.paletteHint': 'Полоса — станция. Нажмите на неё, чтобы перекрасить только её.',
      'set.group.updates': 'Обновления',
      'set.autoUpdate': 'Проверять обновления при запуске',
      'set.checkNow': 'Проверить сейчас',
      'set.group.lang': 'Язык',
      'set.lang': 'Язык интерфейса',
      'set.waiting': 'Жду…',
      'upd.title': 'Доступно обновление',
      'upd.textVersion': 'Версия {v} готова к установке. Обновить сейчас?',
      'upd.textGeneric': 'Новая версия готова к установке. Обновить сейчас?',
      'upd.confirm': 'Обновить',
      'upd.later': 'Позже',
      'upd.installing': 'Обновление…',
      'upd.done': 'Готово. Приложение перезапустится…',
      'upd.retry': 'Повторить',
      'upd.none.title': 'Обновлений нет',
      'upd.none.text': 'Установлена последняя версия (v.{v}).',
      'upd.checkFail.title': 'Не удалось проверить',
      'upd.checkFail.text': 'Проверка обновлений недоступна. Попробуйте позже.',
      'upd.fail.title': 'Не удалось обновить',
      'upd.err.volume': 'Копия запущена не из «Программ». Перетащите ORVANE в «Программы» и обновите оттуда.',
      'upd.err.perm': 'Нет прав на замену приложения — запустите ORVANE из «Программ».',
      'upd.err.sig': 'Подпись обновления не сошлась. Скачайте сборку с сайта.',
      'upd.err.generic': 'Попробуйте ещё раз или скачайте с сайта.',
      'quit.title': 'Закрыть ORVANE?',
      'quit.text': 'Воспроизведение остановится.',
      'quit.cancel': 'Отмена',
      'quit.confirm': 'Закрыть',
      // Recently played and the sleep timer.
      'recent.title': 'Недавно в эфире',
      'recent.back': 'Назад к плееру',
      'recent.clear': 'Очистить',
      'recent.cleared': 'Список станции очищен',
      'recent.empty': 'Пока пусто: здесь появятся треки, которые прозвучат на этой станции.',
      'recent.copy': 'Скопировать «Исполнитель - Название»',
      'recent.copied': 'Трек скопирован',
      'recent.copyFail': 'Не удалось скопировать',
      'sleep.title': 'Таймер сна',
      'sleep.until': 'Таймер сна: выключится в {time}',
      'sleep.set': 'Таймер сна: {n} мин',
      'sleep.off': 'Таймер сна выключен',
    },
    en: {
      'tb.volume': 'Volume',
      'tb.settings': 'Settings',
      'tb.mini': 'Mini player',
      'tb.min': 'Minimise',
      'tb.close': 'Close',
      'mini.title': 'Mini player',
      'mini.prev': 'Previous station',
      'mini.next': 'Next station',
      'mini.play': 'Play / stop',
      'mini.expand': 'Expand window',
      'vol.label': 'Volume',
      'vol.title': 'Volume control',
      'set.open': 'Open settings',
      'list.title': 'Stations',
      'player.title': 'Player',
      'player.back': 'Back to stations',
      'player.repaint': 'New station colour',
      'player.repaintFor': 'New colour for {name}',
      'player.repaintLocked': 'Turn off cover colour first',
      'list.share': 'Share track',
      'list.shareTrackOk': 'Track link copied',
      'list.shareFail': 'Could not copy link',
      'list.shareNodl': 'Download: closed lock blocks it, open lock allows it',
      'list.shareNodlOn': 'Lock closed — download blocked',
      'list.shareNodlOff': 'Lock open — download allowed',
      'set.title': 'Settings',
      'set.back': 'Back',
      'set.group.sound': 'Sound',
      'set.fade': 'Fade in and out',
      'lab.group': 'Loudness · PROD',
      'lab.flat': 'FLAT',
      'lab.dry': 'Dry',
      'lab.trim6': '−6 dB',
      'lab.trim8': '−8 dB',
      'lab.agc': 'AGC',
      'lab.hint.flat': 'Original track. The client does not colour or boost it.',
      'lab.hint.dry': 'Same as prod: file → Icecast, no processing, 0 dB.',
      'lab.hint.trim6': 'Liquidsoap amplify: whole stream −6 dB.',
      'lab.hint.trim8': 'Amplify −8 dB. Hot masters sit nearer −14 LUFS.',
      'lab.hint.agc': 'Client AGC + limiter (Radio). Not the server.',
      'lab.meter.flat': 'original · no processing',
      'lab.toast.flat': 'Prod: FLAT, original',
      'lab.toast.dry': 'Prod: air as Icecast',
      'lab.toast.trim6': 'Prod: trim −6 dB',
      'lab.toast.trim8': 'Prod: trim −8 dB',
      'lab.toast.agc': 'Prod: client AGC',
      'set.group.player': 'Player',
      'set.coverColors': 'Colours from the cover',
      'set.coverColorsHint': 'The station list and the player both follow the current cover.',
      // Track-change notifications
      'set.notifyTrack': 'Notify on track change',
      'set.notifyTrackHint': 'While the window is hidden, minimised or in mini mode.',
      'coverMatch.title': 'Cover colour',
      'coverMatch.on': 'List and player follow the cover',
      'coverMatch.off': 'Manual colour — the drop works again',
      'set.group.start': 'Start-up',
      'set.autostart': 'Open at login',
      'set.resumeStation': 'Reopen the last station',
      'set.autoplay': 'Play on launch',
      'set.startMini': 'Start as mini player',
      'set.group.window': 'Window',
      'set.alwaysOnTop': 'Always on top',
      'set.closeToTray': 'Close to tray',
      'set.closeToTrayNoHost': 'This desktop shows no tray icon: the window is minimised instead of hidden.',
      'set.confirmQuit': 'Ask before quitting',
      'set.group.mini': 'Mini player',
      'set.miniTrack': 'Track instead of station name',
      'set.miniDark': 'Dark strip',
      'set.group.hotkeys': 'Hotkeys',
      'set.hk.toggle': 'Play / stop',
      'set.hk.prev': 'Previous station',
      'set.hk.next': 'Next station',
      'set.hk.mini': 'Mini player',
      'set.mediaKeys': 'Media keys ⏯ ⏮ ⏭',
      'set.osCover': 'Track cover',
      'set.osCoverHint': 'In the player window and in the system Now Playing.',
      'set.mediaHint': 'macOS hands over the ⏯ ⏮ ⏭ keys only with permission. Enable ORVANE under Accessibility and restart the app.',
      'set.mediaHintDesktop': 'The desktop holds the play, previous and next keys. They still control ORVANE, through the desktop’s media controls.',
      'set.mediaHintWayland': 'In a Wayland session the play, previous and next keys reach ORVANE through the desktop’s media controls; the volume keys stay with the desktop.',
      'set.mediaGrant': 'Open Accessibility settings',
      'set.group.colors': 'Colours',
      'set.randomColors': 'Random station colours',
      'set.repaintAll': 'Repaint all stations',
      'set.paletteHint': 'One bar per station. Tap a bar to repaint just that one.',
      'set.group.updates': 'Updates',
      'set.autoUpdate': 'Check for updates at launch',
      'set.checkNow': 'Check now',
      'set.group.lang': 'Language',
      'set.lang': 'Interface language',
      'set.waiting': 'Waiting…',
      'upd.title': 'Update available',
      'upd.textVersion': 'Version {v} is ready to install. Update now?',
      'upd.textGeneric': 'A new version is ready to install. Update now?',
      'upd.confirm': 'Update',
      'upd.later': 'Later',
      'upd.installing': 'Updating…',
      'upd.done': 'Done. The app will restart…',
      'upd.retry': 'Try again',
      'upd.none.title': 'No updates',
      'upd.none.text': 'You are on the latest version (v.{v}).',
      'upd.checkFail.title': 'Check failed',
      'upd.checkFail.text': 'The update check is unavailable. Try again later.',
      'upd.fail.title': 'Update failed',
      'upd.err.volume': 'This copy runs outside Applications. Move ORVANE to Applications and update from there.',
      'upd.err.perm': 'No permission to replace the app — run ORVANE from Applications.',
      'upd.err.sig': 'The update signature did not match. Download the build from the site.',
      'upd.err.generic': 'Try again or download from the site.',
      'quit.title': 'Quit ORVANE?',
      'quit.text': 'Playback will stop.',
      'quit.cancel': 'Cancel',
      'quit.confirm': 'Quit',
      // Recently played and the sleep timer.
      'recent.title': 'Recently played',
      'recent.back': 'Back to the player',
      'recent.clear': 'Clear',
      'recent.cleared': 'Station list cleared',
      'recent.empty': 'Nothing yet: tracks played on this station will show up here.',
      'recent.copy': 'Copy “Artist - Title”',
      'recent.copied': 'Track copied',
      'recent.copyFail': 'Could not copy',
      'sleep.title': 'Sleep timer',
      'sleep.until': 'Sleep timer: stops at {time}',
      'sleep.set': 'Sleep timer: {n} min',
      'sleep.off': 'Sleep timer off',
    },
  };

  Object.freeze(DICT.ru);
  Object.freeze(DICT.en);
  Object.freeze(DICT);
  const langs = Object.freeze(['ru', 'en']);
  let current = 'ru';

  function normalize(value) {
    return typeof value === 'string' && Object.prototype.hasOwnProperty.call(DICT, value)
      ? value
      : 'ru';
  }

  // A system that lists Russian anywhere, even after English, gets Russian.
  function detect() {
    const nav = global.navigator || {};
    const preferred = nav.languages;
    let list = preferred && typeof preferred.length === 'number' ? Array.from(preferred) : [];
    if (list.length === 0) list = nav.language ? [nav.language] : ['ru'];
    return list.some((l) => /^ru/i.test(String(l))) ? 'ru' : 'en';
  }

  function t(key, vars) {
    const table = DICT[current] || DICT.ru;
    let text = Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
    if (text === undefined) {
      text = Object.prototype.hasOwnProperty.call(DICT.ru, key) ? DICT.ru[key] : String(key);
    }
    if (vars && typeof vars === 'object') {
      for (const name of Object.keys(vars)) {
        text = text.split(`{${name}}`).join(String(vars[name]));
      }
    }
    return text;
  }

  function applyDom(root) {
    const doc = global.document;
    const scope = root || (doc && doc.documentElement);
    if (!scope || typeof scope.querySelectorAll !== 'function') return;
    const each = (attr, fn) => {
      const found = Array.from(scope.querySelectorAll(`[${attr}]`));
      if (scope.hasAttribute && scope.hasAttribute(attr)) found.unshift(scope);
      for (const el of found) fn(el, el.getAttribute(attr));
    };
    // Values go in as plain text or attributes, never as markup.
    each('data-i18n', (el, key) => {
      el.textContent = t(key);
    });
    each('data-i18n-title', (el, key) => {
      el.setAttribute('title', t(key));
    });
    each('data-i18n-aria', (el, key) => {
      el.setAttribute('aria-label', t(key));
    });
  }

  function setLang(value) {
    current = normalize(value);
    const doc = global.document;
    if (doc && doc.documentElement) doc.documentElement.setAttribute('lang', current);
    applyDom();
    return current;
  }

  const api = {
    DICT,
    langs,
    normalize,
    detect,
    setLang,
    t,
    applyDom,
  };
  Object.defineProperty(api, 'lang', { get: () => current, enumerable: true });
  const ORVN_I18N = Object.freeze(api);

  global.ORVN_I18N = ORVN_I18N;
  if (typeof module !== 'undefined' && module && module.exports) module.exports = ORVN_I18N;
})(typeof window !== 'undefined' ? window : globalThis);
