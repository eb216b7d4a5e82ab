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
    C(plugwell-cli install --yes) or C(plugwell-cli remove --yes) make the change.
  - Idempotent. With I(state=present) nothing changes when every extension the package holds is
    installed in I(scope) with the same bundle id and version. With I(state=absent) nothing changes
    when no extension with the bundle id is installed in I(scope).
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
    type: str
    choices: [system, user]
    default: system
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
  - Warnings that C(plugwell-cli check) gives for the package (an unsigned package, a downgrade,
    no compatible host, ...) are shown as task warnings and returned in RV(check_warnings).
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

- name: Vector Tidy is gone
  plugwell.cep.extension:
    bundle_id: com.example.vectortidy
    state: absent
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
    - What C(plugwell-cli check) says installing the package does for its bundle id
      (C(new), C(upgrade), C(reinstall) or C(downgrade)).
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
  description: What C(plugwell-cli install) or C(plugwell-cli remove) printed.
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

    def run(self, command, *arguments):
        args = [self.cli]
        if self.module.params['root']:
            args += ['--root', self.module.params['root']]
        args += [command] + list(arguments)
        rc, out, err = self.module.run_command(args)
        if rc != 0:
            message = err.strip() or out.strip() or 'plugwell-cli %s exited with status %d' % (command, rc)
            self.module.fail_json(msg=message, rc=rc, stdout=out, stderr=err, cmd=args)
        return out

    def run_json(self, command, *arguments):
        out = self.run(command, *(arguments + ('--json',)))
        try:
            return json.loads(out)
        except ValueError as error:
            self.module.fail_json(msg='plugwell-cli %s printed no JSON: %s' % (command, error), stdout=out)

    def scope_args(self):
        return ('--user',) if self.user else ()

    def check(self, package):
        return self.run_json('check', package, *self.scope_args())

    def installed(self, bundle_id):
        """Versions of bundle_id installed in the task's scope, from list --json."""
        # Vendor extensions are listed only on request.
        extra = ('--all',) if bundle_id.lower().startswith('com.adobe') else ()
        scope = self.module.params['scope']
        return [entry.get('version') for entry in self.run_json('list', *extra)
                if entry.get('bundleId') == bundle_id and entry.get('scope') == scope]

    def install(self, package):
        return self.run('install', package, *(self.scope_args() + ('--yes',)))

    def remove(self, bundle_id):
        return self.run('remove', bundle_id, *(self.scope_args() + ('--yes',)))


def report_warnings(module, checked):
    warnings = []
    for warning in checked.get('warnings') or []:
        code = warning.get('code', '')
        message = warning.get('message', '')
        warnings.append({'code': code, 'message': message})
        module.warn('%s: %s' % (code, message) if code else message)
    return warnings


def ensure_present(module, plugwell, result):
    package = module.params['package']
    if not package:
        module.fail_json(msg='state=present needs package', **result)
    checked = plugwell.check(package)
    result['check_warnings'] = report_warnings(module, checked)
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

    def in_place(extension):
        installed = extension.get('installed')
        return bool(installed) and installed.get('scope') == scope and installed.get('version') == extension.get('version')

    if all(in_place(extension) for extension in extensions):
        result['version'] = main.get('version')
        return result
    if checked.get('verdict') == 'refuse' or checked.get('ok') is False:
        reasons = '; '.join(w['message'] for w in result['check_warnings'] if w['message'])
        module.fail_json(msg='plugwell-cli check refuses %s%s' % (package, ': ' + reasons if reasons else ''), **result)

    result['changed'] = True
    if module.check_mode:
        result['version'] = main.get('version')
        return result
    result['stdout'] = plugwell.install(package)
    versions = plugwell.installed(wanted)
    result['version'] = versions[0] if versions else None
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
    versions = plugwell.installed(bundle_id)
    if not versions:
        return result
    result['changed'] = True
    if module.check_mode:
        return result
    result['stdout'] = plugwell.remove(bundle_id)
    remaining = plugwell.installed(bundle_id)
    result['version'] = remaining[0] if remaining else None
    return result


def main():
    module = AnsibleModule(
        argument_spec=dict(
            package=dict(type='path'),
            bundle_id=dict(type='str'),
            state=dict(type='str', default='present', choices=['present', 'absent']),
            scope=dict(type='str', default='system', choices=['system', 'user']),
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
