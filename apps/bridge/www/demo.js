// The demo page: a first look at the component through the bridge that serves this page.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  let control = null;

  function show(output, text, ok) {
    output.textContent = text;
    output.className = ok ? 'ok' : 'failed';
  }

  function explain(error) {
    if (error instanceof VQTovrin.MemberFailedError) {
      return error.code === null || error.code === undefined
        ? error.member + ' failed'
        : error.member + ' failed: ' + error.code + ' — ' + VQTovrin.describeResultCode(error.code);
    }
    return error.message;
  }

  async function connect() {
    if (control) return control;
    // The page's own address is the bridge's, so the client talks to whichever address this is.
    control = await VQTovrin.connect({ url: location.origin });
    return control;
  }

  async function run(output, work) {
    try {
      await work(await connect());
    } catch (error) {
      if (error instanceof VQTovrin.SessionEndedError) control = null;
      show(output, explain(error), false);
    }
  }

  function randomChallenge() {
    const bytes = new Uint8Array(12);
    crypto.getRandomValues(bytes);
    return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  }

  $('challenge').value = randomChallenge();

  $('sign-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const output = $('sign-result');
    $('signature').value = '';
    run(output, async (ctl) => {
      const path = $('pfx-path').value;
      const pass = $('pfx-pass').value;
      const challenge = $('challenge').value;
      const kind = $('sign-form-kind').value;
      let signature;
      if (kind === 'plain') {
        signature = await ctl.VQPFXSignData(challenge, path, pass);
      } else {
        signature = await ctl.VQPFXSignData_Ex(kind === 'envelope1' ? 1 : 2, challenge,
                                                $('user-name').value, path, pass);
      }
      $('signature').value = signature;
      show(output, 'Signed (' + signature.length + ' characters of Base64).', true);
      $('challenge').value = randomChallenge();
    });
  });

  function readAsBase64(file) {
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ''));
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(file);
    });
  }

  $('import-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const output = $('import-result');
    run(output, async (ctl) => {
      const pfx = await readAsBase64($('import-file').files[0]);
      // Replacing a stored PFX of the same CID is asked on this computer, not here: 1 means the
      // local user said No (or could not be asked).
      const outcome = await ctl.compat.VQImportPFXToReg(pfx, $('import-pass').value);
      if (outcome === 0) {
        show(output, 'Imported.', true);
        $('list-cids').click();
      } else if (outcome === 1) {
        show(output, 'Not replaced: the PFX stored under that CID was kept.', false);
      } else {
        show(output, 'Not imported: ' + outcome + ' — ' + VQTovrin.describeResultCode(outcome), false);
      }
    });
  });

  $('list-cids').addEventListener('click', () => {
    const output = $('cid-result');
    const list = $('cids');
    list.replaceChildren();
    run(output, async (ctl) => {
      const text = await ctl.VQGetAllCID();
      const cids = text ? text.split('&').filter((c) => c) : [];
      for (const cid of cids) {
        const item = document.createElement('li');
        const pick = document.createElement('button');
        pick.type = 'button';
        pick.textContent = cid;
        pick.addEventListener('click', () => { $('report-cid').value = cid; $('report-pass').focus(); });
        item.append(pick);
        list.append(item);
      }
      show(output, cids.length ? cids.length + ' stored.' : 'Nothing stored yet.', true);
    });
  });

  $('report-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const output = $('report-result');
    $('report').hidden = true;
    run(output, async (ctl) => {
      const report = await ctl.VQGetCertInfoByCID($('report-cid').value, $('report-pass').value);
      const [subject, issuer, from, to] = report.split('&');
      $('report-subject').textContent = subject || '';
      $('report-issuer').textContent = issuer || '';
      $('report-from').textContent = from || '';
      $('report-to').textContent = to || '';
      $('report').hidden = false;
      show(output, '', true);
    });
  });

  window.addEventListener('pagehide', () => { if (control) control.close(); });

  connect().then(async (ctl) => {
    show($('status'), 'Connected to VQ_Tovrin ' + (await ctl.VQGetVersion()) + '.', true);
  }, (error) => show($('status'), explain(error), false));
})();
