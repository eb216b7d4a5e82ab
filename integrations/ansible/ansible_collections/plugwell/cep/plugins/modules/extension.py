#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 The Plugwell authors
# Apache License 2.0 (see LICENSE at the top of the repository)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: extension
short_description: Install or remove a CEP extension with plugwell-cli
version_added: "1.0.0"
description:
  - Installs a CEP extension package (C(.zxp)) into the shared or the user's own extensions folder
    of a Mac, or removes an installed extension, by calling C(plugwell-cli).
  - The module decides nothing about packages itself. C(plugwell-cli check --json) tells what the
    package holds and what is installed, C(plugwell-cli list --json) what is installed, and
    C(plugwell-cli install --yes --json) or C(plugwell-cli remove --yes --json) make the change.
  - Idempotent. With I(state=present) nothing changes (and nothing is warned about) when every
    extension the package holds is installed in I(scope) with the same bundle id and version and
    is intact (C(plugwell-cli check) reports no C(repair)). With I(state=absent) nothing changes
    when no extension with the bundle id is installed in I(scope).
  - A package that C(plugwell-cli check) would ask about (a downgrade, an expired certificate or
    another signer, no installed host it fits, ...) is installed only with the option that allows
    it; otherwise the task fails with the check's reasons and names the option.
  - Run it with C(become=true) for I(scope=system); C(plugwell-cli) run as root installs without
    any prompt.
options:
  package:
    description:
      - Path of the package on the target.
      - Required with I(state=present). With I(state=absent) and no I(bundle_id), the bundle id is
        read from the package.
    type: path
  bundle_id:
    description:
      - Bundle id of the extension.
      - With I(state=present) it is optional; when given, the package must hold an extension with
        this bundle id, otherwise the task fails before anything is installed.
      - With I(state=absent) it names the extension to remove (or give I(package)).
    type: str
  state:
    description:
      - C(present) installs the package unless the same version is installed already.
      - C(absent) removes the extension when it is installed.
    type: str
    choices: [present, absent]
    default: present
  scope:
    description:
      - C(system) is the shared extensions folder (C(/Library/Application Support/Adobe/CEP/extensions)),
        which needs root.
      - C(user) is the extensions folder of the user the module runs as
        (C(~/Library/Application Support/Adobe/CEP/extensions)).
      - C(both) (only with I(state=absent)) removes the copies of both folders.
    type: str
    choices: [system, user, both]
    default: system
  allow_downgrade:
    description: Install a package older than the installed version.
    type: bool
    default: false
  allow_unverified:
    description:
      - Install a package signed with a certificate that expired without a timestamp, or not
        signed by the signer of the installed copy.
    type: bool
    default: false
  allow_no_host:
    description: Install a package that no installed host application fits.
    type: bool
    default: false
  force:
    description: All of the I(allow_*) options, and every other question of the check.
    type: bool
    default: false
  reinstall:
    description: Install the package even when the same version is installed and intact.
    type: bool
    default: false
  cli:
    description:
      - Path of C(plugwell-cli).
      - By default C(plugwell-cli) on the C(PATH), else C(/Applications/Plugwell.app/Contents/MacOS/plugwell-cli).
    type: path
  root:
    description:
      - A folder laid out like a Mac, used instead of the system (passed to C(plugwell-cli) as C(--root)).
      - For tests and for preparing disk images.
    type: path
notes:
  - Supports check mode; in check mode nothing is installed or removed.
  - Supports diff mode; the diff shows the version installed before and after.
  - Warnings that C(plugwell-cli check) gives for the package (an unsigned package, a downgrade,
    no compatible host, ...) are shown as task warnings when the task changes something, and
    returned in RV(check_warnings).
requirements:
  - Plugwell (C(plugwell-cli)) on the target.
author:
  - Plugwell maintainers (@plugwell)
'''

EXAMPLES = r'''
- name: Swatch Studio is installed for every user
  plugwell.cep.extension:
    package: /Library/Management/swatch-studio-3.5.0.zxp
    bundle_id: com.example.swatchstudio
  become: true

- name: Swatch Studio is installed for the connecting user only
  plugwell.cep.extension:
    package: ~/Downloads/swatch-studio-3.5.0.zxp
    scope: user

- name: Vector Tidy is gone, for all users and the connecting one
  plugwell.cep.extension:
    bundle_id: com.example.vectortidy
    state: absent
    scope: both
  become: true

- name: Swatch Studio goes back to 3.4.2
  plugwell.cep.extension:
    package: /Library/Management/swatch-studio-3.4.2.zxp
    allow_downgrade: true
  become: true

- name: Try it on a sandbox laid out like a Mac
  plugwell.cep.extension:
    package: /tmp/swatch-studio.zxp
    root: /tmp/mac
    cli: /opt/plugwell/bin/plugwell-cli
'''

RETURN = r'''
bundle_id:
  description: Bundle id of the extension the task was about.
  returned: always
  type: str
  sample: com.example.swatchstudio
version:
  description:
    - Version installed in I(scope) once the task is done (in check mode, the version that would be).
    - V(null) when the extension is not installed there.
  returned: always
  type: str
  sample: 3.5.0
change:
  description:
    - What installing the package did (or, unchanged or in check mode, would do) for its bundle id,
      as C(plugwell-cli) names it (C(new), C(upgrade), C(reinstall), C(downgrade), C(repair), C(none)).
  returned: when state is present
  type: str
  sample: upgrade
check_warnings:
  description: Warnings of C(plugwell-cli check) for the package, each with its code and message.
  returned: when state is present
  type: list
  elements: dict
  sample: [{"code": "unsigned", "message": "The package is not signed."}]
verdict:
  description: What C(plugwell-cli check) advises (C(install), C(ask) or C(refuse)).
  returned: when state is present
  type: str
  sample: install
stdout:
  description: What C(plugwell-cli install) or C(plugwell-cli remove) printed (its JSON object).
  returned: when something was installed or removed
  type: str
'''

import json
import os

from ansible.module_utils.basic import AnsibleModule

APP_BUNDLE_CLI = '/Applications/Plugwell.app/Contents/MacOS/plugwell-cli'


class Plugwell(object):
    """Runs plugwell-cli with the task's root and scope."""

    def __init__(self, module):
        self.module = module
        self.cli = module.params['cli'] or module.get_bin_path('plugwell-cli')
        if not self.cli and os.path.isfile(APP_BUNDLE_CLI):
            self.cli = APP_BUNDLE_CLI
        if not self.cli:
            module.fail_json(msg='plugwell-cli was not found on the PATH nor at %s; give its path as cli'
                             % APP_BUNDLE_CLI)
        self.user = module.params['scope'] == 'user'

    def run(self, command, *arguments, **kwargs):
        args = [self.cli]
        if self.module.params['root']:
            args += ['--root', self.module.params['root']]
        args += [command] + list(arguments)
        rc, out, err = self.module.run_command(args)
        # Statuses whose JSON object says what happened are read from it (check's 4 and 5 are
        # its verdict; install's and remove's object carries the error).
        if rc != 0 and not (rc in kwargs.get('accepted', ()) and out.lstrip().startswith('{')):
            message = err.strip() or out.strip() or 'plugwell-cli %s exited with status %d' % (command, rc)
            self.module.fail_json(msg=message, rc=rc, stdout=out, stderr=err, cmd=args)
        return out

    def run_json(self, command, *arguments, **kwargs):
        out = self.run(command, *(arguments + ('--json',)), **kwargs)
        try:
            return json.loads(out)
        except ValueError as error:
            self.module.fail_json(msg='plugwell-cli %s printed no JSON: %s' % (command, error), stdout=out)

    def scope_args(self):
        return ('--user',) if self.user else ()

    def check(self, package):
        return self.run_json('check', package, *self.scope_args(), accepted=(4, 5))

    def installed(self, bundle_id, scopes=None):
        """Versions of bundle_id installed in the given scopes (the task's), from list --json."""
        # Vendor extensions are listed only on request.
        extra = ('--all',) if bundle_id.lower().startswith('com.adobe') else ()
        scopes = scopes or self.scopes()
        return [entry.get('version') for entry in self.run_json('list', *extra)
                if entry.get('bundleId') == bundle_id and entry.get('scope') in scopes]

    def scopes(self):
        scope = self.module.params['scope']
        return ('system', 'user') if scope == 'both' else (scope,)

    def install(self, package):
        params = self.module.params
        flags = [flag for option, flag in PERMISSIONS + (('reinstall', '--reinstall'),) if params[option]]
        out = self.run('install', package, *(self.scope_args() + tuple(flags) + ('--yes', '--json')),
                       accepted=(1, 3, 4, 5))
        return out, self.parse(out, 'install')

    def remove(self, bundle_id, scope):
        out = self.run('remove', bundle_id, '--' + scope, '--yes', '--json', accepted=(1, 4))
        return out, self.parse(out, 'remove')

    def parse(self, out, command):
        try:
            return json.loads(out)
        except ValueError as error:
            self.module.fail_json(msg='plugwell-cli %s printed no JSON: %s' % (command, error), stdout=out)


# The module's option for each question of the check, and plugwell-cli's flag for it.
PERMISSIONS = (('allow_downgrade', '--allow-downgrade'), ('allow_unverified', '--allow-unverified'),
               ('allow_no_host', '--allow-no-host'), ('force', '--force'))
ASKING = {'downgrade': 'allow_downgrade', 'expired': 'allow_unverified', 'signer-changed': 'allow_unverified',
          'no-compatible-host': 'allow_no_host', 'vendor-id': 'force', 'replaces-other': 'force'}


def check_warnings(checked):
    return [{'code': warning.get('code', ''), 'message': warning.get('message', '')}
            for warning in checked.get('warnings') or []]


def show_warnings(module, warnings):
    for warning in warnings:
        module.warn('%s: %s' % (warning['code'], warning['message']) if warning['code'] else warning['message'])


def unanswered(module, checked):
    """The check's questions that the task's options do not answer: (reasons, options)."""
    params = module.params
    if checked.get('verdict') != 'ask' or params['force']:
        return [], []
    reasons, options = [], []
    asked = False
    for warning in checked.get('warnings') or []:
        option = ASKING.get(warning.get('code'))
        asked = asked or bool(option)
        if option and not params.get(option):
            reasons.append(warning.get('message', ''))
            if option not in options:
                options.append(option)
    if not asked:
        # A question no option names: only force answers it.
        return [w.get('message', '') for w in checked.get('warnings') or []], ['force']
    return reasons, options


def version_diff(before, after):
    return {'before': 'version: %s\n' % (before or 'none'), 'after': 'version: %s\n' % (after or 'none')}


def ensure_present(module, plugwell, result):
    package = module.params['package']
    if not package:
        module.fail_json(msg='state=present needs package', **result)
    checked = plugwell.check(package)
    warnings = check_warnings(checked)
    result['check_warnings'] = warnings
    result['verdict'] = checked.get('verdict')
    extensions = checked.get('extensions') or []
    if not extensions:
        module.fail_json(msg='%s holds no extension to install' % package, **result)

    bundle_ids = [extension.get('bundleId') for extension in extensions]
    wanted = module.params['bundle_id'] or bundle_ids[0]
    if wanted not in bundle_ids:
        module.fail_json(msg='%s holds %s, not %s' % (package, ', '.join(bundle_ids), wanted), **result)
    result['bundle_id'] = wanted
    main = extensions[bundle_ids.index(wanted)]
    result['change'] = main.get('change')

    scope = module.params['scope']
    if scope == 'both':
        module.fail_json(msg='scope both is for state absent only; install into system or user', **result)
    installed = main.get('installed') or {}
    before = installed.get('version') if installed.get('scope') == scope else None

    def in_place(extension):
        copy = extension.get('installed')
        # A copy that differs from what was installed is repaired, not left alone.
        return (bool(copy) and copy.get('scope') == scope and copy.get('version') == extension.get('version')
                and extension.get('change') != 'repair')

    if not module.params['reinstall'] and all(in_place(extension) for extension in extensions):
        result['version'] = main.get('version')
        result['change'] = 'none'
        return result
    show_warnings(module, warnings)
    if checked.get('verdict') == 'refuse' or checked.get('ok') is False:
        reasons = '; '.join(w['message'] for w in warnings if w['message'])
        module.fail_json(msg='plugwell-cli check refuses %s%s' % (package, ': ' + reasons if reasons else ''), **result)
    reasons, options = unanswered(module, checked)
    if reasons:
        module.fail_json(msg='plugwell-cli check asks about %s: %s Set %s to install it anyway.'
                         % (package, ' '.join(reasons), ' or '.join('%s: true' % o for o in options)), **result)

    result['changed'] = True
    if module.check_mode:
        result['version'] = main.get('version')
        if module._diff:
            result['diff'] = version_diff(before, main.get('version'))
        return result
    result['stdout'], outcome = plugwell.install(package)
    if not outcome.get('ok'):
        error = outcome.get('error') or {}
        result['changed'] = False
        module.fail_json(msg='plugwell-cli install %s failed (%s): %s'
                         % (package, error.get('cause'), error.get('message')), **result)
    result['change'] = outcome.get('change') or result['change']
    versions = plugwell.installed(wanted, (scope,))
    result['version'] = versions[0] if versions else None
    if module._diff:
        result['diff'] = version_diff(before, result['version'])
    return result


def ensure_absent(module, plugwell, result):
    bundle_id = module.params['bundle_id']
    if not bundle_id:
        if not module.params['package']:
            module.fail_json(msg='state=absent needs bundle_id or package', **result)
        extensions = plugwell.check(module.params['package']).get('extensions') or []
        if not extensions:
            module.fail_json(msg='%s holds no extension' % module.params['package'], **result)
        bundle_id = extensions[0].get('bundleId')
    result['bundle_id'] = bundle_id
    present = [scope for scope in plugwell.scopes() if plugwell.installed(bundle_id, (scope,))]
    if not present:
        return result
    before = plugwell.installed(bundle_id)
    result['changed'] = True
    if module._diff:
        result['diff'] = version_diff(', '.join(before), None)
    if module.check_mode:
        return result
    printed = []
    for scope in present:
        out, outcome = plugwell.remove(bundle_id, scope)
        printed.append(out)
        if not outcome.get('ok'):
            error = outcome.get('error') or {}
            result['stdout'] = ''.join(printed)
            module.fail_json(msg='plugwell-cli remove %s --%s failed (%s): %s'
                             % (bundle_id, scope, error.get('cause'), error.get('message')), **result)
    result['stdout'] = ''.join(printed)
    remaining = plugwell.installed(bundle_id)
    result['version'] = remaining[0] if remaining else None
    return result


def main():
    module = AnsibleModule(
        argument_spec=dict(
            package=dict(type='path'),
            bundle_id=dict(type='str'),
            state=dict(type='str', default='present', choices=['present', 'absent']),
            scope=dict(type='str', default='system', choices=['system', 'user', 'both']),
            allow_downgrade=dict(type='bool', default=False),
            allow_unverified=dict(type='bool', default=False),
            allow_no_host=dict(type='bool', default=False),
            force=dict(type='bool', default=False),
            reinstall=dict(type='bool', default=False),
            cli=dict(type='path'),
            root=dict(type='path'),
        ),
        required_if=[('state', 'present', ['package'])],
        supports_check_mode=True,
    )
    plugwell = Plugwell(module)
    result = dict(changed=False, bundle_id=module.params['bundle_id'], version=None)
    if module.params['state'] == 'present':
        ensure_present(module, plugwell, result)
    else:
        ensure_absent(module, plugwell, result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
