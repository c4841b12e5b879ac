<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
    <context>
        <name>CoreReason</name>
        <message>
            <source>无法启动 Mavrole 核心。</source>
            <translation>Mavrole could not start its core.</translation>
        </message>
        <message>
            <source>对方没有响应（可能睡眠了或断网），回来后会自动重新连接。</source>
            <translation>The other device stopped responding (it may be asleep or offline). Mavrole reconnects when it is back.</translation>
        </message>
        <message>
            <source>连接对方时没有完成握手，稍后会自动重试。</source>
            <translation>The connection to the other device could not complete its handshake. Mavrole will try again shortly.</translation>
        </message>
        <message>
            <source>连接中断（网络不稳定或对方离线），会自动重新连接。</source>
            <translation>The connection was interrupted (unstable network or the other device went offline). Mavrole reconnects automatically.</translation>
        </message>
        <message>
            <source>无法连接到对方：请确认对方在同一网络中，并且正在运行 Mavrole。</source>
            <translation>Could not connect: make sure the other device is on the same network and running Mavrole.</translation>
        </message>
        <message>
            <source>对方拒绝了连接：对方可能移除了本机，或只允许已配对的设备。点“连接”可以重新配对。</source>
            <translation>The other device refused the connection: it may have removed this computer, or it only allows paired devices. Click “Connect” to pair again.</translation>
        </message>
        <message>
            <source>设备的身份证书变了，已拒绝连接。如果对方重装过，请取消配对后重新配对。</source>
            <translation>The device's identity certificate has changed, so the connection was refused. If it was reinstalled, unpair it and pair again.</translation>
        </message>
        <message>
            <source>另一台设备使用了相同的设备 ID，已拒绝连接。</source>
            <translation>Another device uses the same device ID; the connection was refused.</translation>
        </message>
        <message>
            <source>对方的 Mavrole 版本不兼容，请把两边都更新到最新版本。</source>
            <translation>The other device's Mavrole version is incompatible. Update both devices to the latest version.</translation>
        </message>
        <message>
            <source>这个地址上应答的是另一台设备。</source>
            <translation>A different device answered at this address.</translation>
        </message>
        <message>
            <source>对方发来了无法识别的数据，连接已断开。请把两边都更新到最新版本。</source>
            <translation>The other device sent data Mavrole does not understand, so the connection was closed. Update both devices to the latest version.</translation>
        </message>
        <message>
            <source>对方拒绝了配对。</source>
            <translation>The other device declined pairing.</translation>
        </message>
        <message>
            <source>配对超时，没有在两分钟内确认。</source>
            <translation>Pairing timed out: it was not confirmed within two minutes.</translation>
        </message>
        <message>
            <source>未配对的设备已断开（已开启“仅允许已配对的设备”）。</source>
            <translation>An unpaired device was disconnected (“Only allow paired devices” is on).</translation>
        </message>
        <message>
            <source>正在和另一台设备配对，请完成后再试。</source>
            <translation>Pairing with another device is in progress. Finish it, then try again.</translation>
        </message>
        <message>
            <source>对方的 Mavrole 版本太旧，无法配对，请先更新。</source>
            <translation>The other device's Mavrole is too old to pair. Update it first.</translation>
        </message>
        <message>
            <source>配对失败，请重试。</source>
            <translation>Pairing failed. Please try again.</translation>
        </message>
        <message>
            <source>已取消配对。</source>
            <translation>The devices are no longer paired.</translation>
        </message>
        <message>
            <source>复制的文件太多，文件未共享。请先压缩后再复制。</source>
            <translation>Too many files were copied, so they were not shared. Compress them first, then copy again.</translation>
        </message>
        <message>
            <source>复制的文件夹层级太深，文件未共享。请先压缩后再复制。</source>
            <translation>The copied folder is nested too deeply, so it was not shared. Compress it first, then copy again.</translation>
        </message>
        <message>
            <source>读取文件超时，传输已停止。</source>
            <translation>Reading the file timed out; the transfer stopped.</translation>
        </message>
        <message>
            <source>收到的文件数据不完整，传输已停止。</source>
            <translation>The received file data was incomplete; the transfer stopped.</translation>
        </message>
        <message>
            <source>同时读取的文件太多，请稍后再试。</source>
            <translation>Too many files are being read at once. Try again later.</translation>
        </message>
        <message>
            <source>无法打开设备发现端口（UDP 42420），可能被其他程序占用。</source>
            <translation>Could not open the device discovery port (UDP 42420); another program may be using it.</translation>
        </message>
        <message>
            <source>无法读取或创建本机的身份证书。</source>
            <translation>Could not read or create this computer's identity certificate.</translation>
        </message>
        <message>
            <source>无法打开连接端口（42421），可能有另一个 Mavrole 正在运行。</source>
            <translation>Could not open the connection port (42421); another copy of Mavrole may be running.</translation>
        </message>
        <message>
            <source>这台设备已不在网络上。</source>
            <translation>This device is no longer on the network.</translation>
        </message>
        <message>
            <source>无法把设备放在这个位置。</source>
            <translation>The device cannot be placed here.</translation>
        </message>
        <message>
            <source>无法建立传输剪贴板和文件的连接。</source>
            <translation>Could not set up the connection for the clipboard and files.</translation>
        </message>
        <message>
            <source>剪贴板内容无法共享（可能超过 8 MB）。</source>
            <translation>The clipboard could not be shared (it may exceed 8 MB).</translation>
        </message>
        <message>
            <source>没能收到对方的剪贴板。</source>
            <translation>The other device's clipboard could not be received.</translation>
        </message>
        <message>
            <source>复制的文件无法共享。</source>
            <translation>The copied files could not be shared.</translation>
        </message>
        <message>
            <source>没能接收对方的文件。</source>
            <translation>The other device's files could not be received.</translation>
        </message>
        <message>
            <source>连接已断开。</source>
            <translation>The connection was closed.</translation>
        </message>
        <message>
            <source>读写文件时出错。</source>
            <translation>An error occurred while reading or writing files.</translation>
        </message>
        <message>
            <source>出现了意外错误，详情见日志。</source>
            <translation>An unexpected error occurred. See the log for details.</translation>
        </message>
    </context>
    <context>
        <name>CommandLine</name>
        <message>
            <source>用法：%1 [选项]</source>
            <translation>Usage: %1 [option]</translation>
        </message>
        <message>
            <source>在同一局域网内的电脑之间共用一套键盘和鼠标，并共享剪贴板和复制的文件。</source>
            <translation>Shares one keyboard and mouse, the clipboard and copied files between the computers on one local network.</translation>
        </message>
        <message>
            <source>不带选项时，在 DISPLAY 所指的 X 显示器上运行，直到会话结束或收到 SIGINT、SIGTERM。</source>
            <translation>Without an option it runs on the X display named by DISPLAY until the session ends or it receives SIGINT or SIGTERM.</translation>
        </message>
        <message>
            <source>显示此帮助并退出</source>
            <translation>show this help and exit</translation>
        </message>
        <message>
            <source>显示版本并退出</source>
            <translation>show the version and exit</translation>
        </message>
        <message>
            <source>设置保存在 %1。</source>
            <translation>Settings are kept in %1.</translation>
        </message>
    </context>
    <context>
        <name>model::AppModel</name>
        <message>
            <source>偏好设置无法读取，Mavrole 已重新开始</source>
            <translation>The preferences could not be read; Mavrole started afresh</translation>
        </message>
        <message>
            <source>设置、设备位置和配对都已丢失，已配对的设备需要重新配对。</source>
            <translation>Settings, device positions and pairings were lost; paired devices must be paired again.</translation>
        </message>
        <message>
            <source>部分偏好设置无法读取</source>
            <translation>Some preferences could not be read</translation>
        </message>
        <message>
            <source>无法读取的设置已恢复为默认值。</source>
            <translation>Settings that could not be read are back at their defaults.</translation>
        </message>
        <message>
            <source>部分或全部设备位置已丢失。</source>
            <translation>Some or all device positions were lost.</translation>
        </message>
        <message>
            <source>部分或全部见过的设备已从列表中丢失。</source>
            <translation>Some or all devices seen before were lost from the list.</translation>
        </message>
        <message>
            <source>已配对的设备都已丢失，需要重新配对。</source>
            <translation>All paired devices were lost; they must be paired again.</translation>
        </message>
        <message>
            <source>只保留了 %1 台已配对的设备，其余的需要重新配对。</source>
            <translation>Paired devices kept: %1; the others must be paired again.</translation>
        </message>
        <message>
            <source>本机的设备标识已重新生成，已配对的设备需要重新配对。</source>
            <translation>This computer's device ID was made anew; paired devices must be paired again.</translation>
        </message>
        <message>
            <source>已配对的设备可能也已丢失；无法连接的设备需要重新配对。</source>
            <translation>Paired devices may have been lost as well; devices that cannot connect must be paired again.</translation>
        </message>
        <message>
            <source>原来的文件保存在 %1。</source>
            <translation>The original file was kept as %1.</translation>
        </message>
        <message>
            <source>原来的文件无法另存。</source>
            <translation>The original file could not be kept.</translation>
        </message>
        <message>
            <source>设备位置已保存；授予辅助功能权限后即可从屏幕边缘切换</source>
            <translation>Device positions are saved; allow input access to switch from the screen edges</translation>
        </message>
        <message>
            <source>这台设备的身份是新建的：已配对的设备不再认得它，需要重新配对。</source>
            <translation>This device's identity is new: paired devices no longer recognise it and must be paired again.</translation>
        </message>
        <message>
            <source>配对未完成：%1</source>
            <translation>Pairing not completed: %1</translation>
        </message>
        <message>
            <source>%1：%2</source>
            <translation>%1: %2</translation>
        </message>
        <message>
            <source>对方</source>
            <translation>The other device</translation>
        </message>
        <message>
            <source>无法把连接请求交给核心服务，请稍后再试。</source>
            <translation>The connection request could not be handed to the core. Try again later.</translation>
        </message>
        <message>
            <source>无法更改登录启动：%1</source>
            <translation>Could not change launch at login: %1</translation>
        </message>
        <message>
            <source>%1 想发送 %2 个文件</source>
            <translation>%1 wants to send %2 files</translation>
        </message>
        <message>
            <source>共 %1，将保存到“下载/Mavrole”。</source>
            <translation>%1 in all, to be saved in “Downloads/Mavrole”.</translation>
        </message>
        <message>
            <source>%1 复制了 %2 个文件</source>
            <translation>%1 copied %2 files</translation>
        </message>
        <message>
            <source>共 %1，需要先下载到这台电脑才能粘贴。</source>
            <translation>%1 in all; it must be downloaded to this computer before it can be pasted.</translation>
        </message>
        <message>
            <source>共 %1，需要先下载到这台电脑才能粘贴。在设置中启用共享剪贴板后，可以直接粘贴。</source>
            <translation>%1 in all; it must be downloaded to this computer before it can be pasted. With the shared clipboard turned on in Settings, it can be pasted directly.</translation>
        </message>
        <message>
            <source>发送文件失败：%1</source>
            <translation>Sending files failed: %1</translation>
        </message>
        <message>
            <source>接收文件失败：%1</source>
            <translation>Receiving files failed: %1</translation>
        </message>
        <message>
            <source>接收</source>
            <translation>Receive</translation>
        </message>
        <message>
            <source>下载</source>
            <translation>Download</translation>
        </message>
        <message>
            <source>核心服务拒绝了这个输入事件。</source>
            <translation>The core refused this input event.</translation>
        </message>
    </context>
    <context>
        <name>ManualAddress</name>
        <message>
            <source>请输入 IP 地址或设备名称</source>
            <translation>Enter an IP address or device name</translation>
        </message>
        <message>
            <source>“%1”不是有效的地址：请输入 IP 地址或设备名称</source>
            <translation>“%1” is not a valid address: enter an IP address or device name</translation>
        </message>
        <message>
            <source>这个地址已经添加过了</source>
            <translation>This address has already been added</translation>
        </message>
        <message numerus="yes">
            <source>最多添加 %n 个地址</source>
            <translation>
                <numerusform>At most %n address can be added</numerusform>
                <numerusform>At most %n addresses can be added</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>PeerPlacement</name>
        <message>
            <source>屏幕左边缘</source>
            <translation>left edge of the screen</translation>
        </message>
        <message>
            <source>屏幕右边缘</source>
            <translation>right edge of the screen</translation>
        </message>
        <message>
            <source>屏幕上边缘</source>
            <translation>top edge of the screen</translation>
        </message>
        <message>
            <source>屏幕下边缘</source>
            <translation>bottom edge of the screen</translation>
        </message>
        <message>
            <source>相邻设备的边缘</source>
            <translation>edge of a neighbouring device</translation>
        </message>
    </context>
    <context>
        <name>files::RemoteFiles</name>
        <message>
            <source>磁盘空间不足，无法复制对方的文件：需要 %1，可用 %2。</source>
            <translation>Not enough disk space to copy the other device’s files: %1 needed, %2 available.</translation>
        </message>
    </context>
    <context>
        <name>system_services::TransferNotifications</name>
        <message>
            <source>已收到来自 %1 的文件</source>
            <translation>Received files from %1</translation>
        </message>
        <message>
            <source>%1 等 %2 项，已保存到“下载/Mavrole”</source>
            <translation>%1 and others, %2 items in all, saved to “Downloads/Mavrole”</translation>
        </message>
        <message>
            <source>显示文件</source>
            <translation>Show Files</translation>
        </message>
    </context>
    <context>
        <name>app::MainWindowBinding</name>
        <message>
            <source>鼠标只在本机移动</source>
            <translation>The pointer only moves on this computer</translation>
        </message>
        <message>
            <source>鼠标正在 %1 上</source>
            <translation>The pointer is on %1</translation>
        </message>
        <message>
            <source>等待其他设备连接</source>
            <translation>Waiting for other devices to connect</translation>
        </message>
        <message>
            <source>鼠标在本机，越过屏幕边缘即可切换</source>
            <translation>The pointer is on this computer; move it past a screen edge to switch</translation>
        </message>
        <message>
            <source>把设备拖到屏幕旁边即可切换</source>
            <translation>Drag a device beside the screen to switch</translation>
        </message>
        <message>
            <source>对方</source>
            <translation>The other device</translation>
        </message>
    </context>
    <context>
        <name>views::AddDeviceSheet</name>
        <message>
            <source>添加设备</source>
            <translation>Add Device</translation>
        </message>
        <message>
            <source>设备没出现在列表里？输入它的 IP 地址或设备名称。</source>
            <translation>Device not in the list? Enter its IP address or device name.</translation>
        </message>
        <message>
            <source>IP 地址或设备名称</source>
            <translation>IP address or device name</translation>
        </message>
        <message>
            <source>例如 192.168.1.20 或 my-pc.local</source>
            <translation>e.g. 192.168.1.20 or my-pc.local</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>添加</source>
            <translation>Add</translation>
        </message>
        <message>
            <source>完成</source>
            <translation>Done</translation>
        </message>
    </context>
    <context>
        <name>views::AddressRow</name>
        <message>
            <source>移除这个地址</source>
            <translation>Remove this address</translation>
        </message>
        <message>
            <source>正在查找…</source>
            <translation>Searching…</translation>
        </message>
        <message>
            <source>已找到 %1</source>
            <translation>Found %1</translation>
        </message>
        <message>
            <source>没有响应：确认对方已打开 Mavrole，且防火墙允许 UDP 42420–42421</source>
            <translation>No response: make sure Mavrole is open on the other device and the firewall allows UDP 42420–42421</translation>
        </message>
        <message>
            <source>无法解析这个名称：%1</source>
            <translation>Cannot resolve this name: %1</translation>
        </message>
    </context>
    <context>
        <name>views::DeviceRow</name>
        <message>
            <source>连接</source>
            <translation>Connect</translation>
        </message>
        <message>
            <source>断开连接</source>
            <translation>Disconnect</translation>
        </message>
        <message>
            <source>更多</source>
            <translation>More</translation>
        </message>
        <message>
            <source>离线</source>
            <translation>Offline</translation>
        </message>
        <message>
            <source>由对方发起的连接</source>
            <translation>Connection started by the other device</translation>
        </message>
        <message>
            <source>指针与滚动…</source>
            <translation>Pointer and Scrolling…</translation>
        </message>
        <message>
            <source>取消配对</source>
            <translation>Unpair</translation>
        </message>
        <message>
            <source>请在弹出的窗口中确认配对码</source>
            <translation>Confirm the pairing code in the window that opened</translation>
        </message>
        <message>
            <source>正在等待对方确认配对…</source>
            <translation>Waiting for the other device to confirm the pairing…</translation>
        </message>
        <message>
            <source>正在连接…</source>
            <translation>Connecting…</translation>
        </message>
    </context>
    <context>
        <name>views::MainWindow</name>
        <message>
            <source>Mavrole</source>
            <translation>Mavrole</translation>
        </message>
        <message>
            <source>设置…</source>
            <translation>Settings…</translation>
        </message>
        <message>
            <source>按 Ctrl+Alt+Esc 可随时回到本机。连接已加密。</source>
            <translation>Press Ctrl+Alt+Esc at any time to come back to this computer. Connections are encrypted.</translation>
        </message>
        <message>
            <source>屏幕排列</source>
            <translation>Screen Arrangement</translation>
        </message>
        <message>
            <source>拖动设备，按实际位置摆放</source>
            <translation>Drag the devices to match their real positions</translation>
        </message>
        <message>
            <source>添加设备</source>
            <translation>Add Device</translation>
        </message>
        <message>
            <source>正在发现设备</source>
            <translation>Looking for devices</translation>
        </message>
        <message>
            <source>请在另一台设备上启动 Mavrole，并保持在同一局域网；没有出现时可以点“添加设备”。如果开着防火墙，请允许 UDP 42420–42421。</source>
            <translation>Start Mavrole on the other device, with both on the same local network; if it does not show up, click Add Device. If a firewall is on, allow UDP 42420–42421.</translation>
        </message>
        <message>
            <source>键鼠共享</source>
            <translation>Keyboard and Mouse Sharing</translation>
        </message>
        <message>
            <source>键鼠共享已暂停</source>
            <translation>Keyboard and Mouse Sharing Paused</translation>
        </message>
    </context>
    <context>
        <name>views::Notices</name>
        <message>
            <source>连接服务未能启动</source>
            <translation>The connection service failed to start</translation>
        </message>
        <message>
            <source>请确认没有其他 Mavrole 正在运行，然后重试。</source>
            <translation>Make sure no other copy of Mavrole is running, then try again.</translation>
        </message>
        <message>
            <source>重试</source>
            <translation>Retry</translation>
        </message>
        <message>
            <source>关闭</source>
            <translation>Close</translation>
        </message>
        <message>
            <source>需要辅助功能权限</source>
            <translation>Input access needed</translation>
        </message>
        <message>
            <source>授权后即可共享键鼠，并从屏幕边缘切换到其他设备。</source>
            <translation>Once allowed, the keyboard and mouse can be shared and you can switch to other devices from the screen edge.</translation>
        </message>
        <message>
            <source>授权</source>
            <translation>Allow</translation>
        </message>
        <message>
            <source>指针已锁定在当前屏幕</source>
            <translation>The pointer is locked to this screen</translation>
        </message>
        <message>
            <source>解锁（Ctrl+Alt+L）</source>
            <translation>Unlock (Ctrl+Alt+L)</translation>
        </message>
    </context>
    <context>
        <name>views::PeerInputView</name>
        <message>
            <source>反转滚动方向</source>
            <translation>Invert scroll direction</translation>
        </message>
        <message>
            <source>指针速度</source>
            <translation>Pointer speed</translation>
        </message>
        <message>
            <source>滚动速度</source>
            <translation>Scroll speed</translation>
        </message>
        <message>
            <source>恢复默认</source>
            <translation>Restore Defaults</translation>
        </message>
        <message>
            <source>在 %1 上</source>
            <translation>On %1</translation>
        </message>
    </context>
    <context>
        <name>views::PermissionGuide</name>
        <message>
            <source>欢迎使用 Mavrole</source>
            <translation>Welcome to Mavrole</translation>
        </message>
        <message>
            <source>开始前，请完成下面几项设置。</source>
            <translation>Before you start, please complete the settings below.</translation>
        </message>
        <message>
            <source>键鼠共享需要 X11 会话：请注销，在登录界面选择 X11（Xorg）会话后再登录。这里会自动更新。</source>
            <translation>Sharing the keyboard and mouse needs an X11 session: log out, choose an X11 (Xorg) session on the login screen and log in again. This page updates by itself.</translation>
        </message>
        <message>
            <source>辅助功能</source>
            <translation>Input Access</translation>
        </message>
        <message>
            <source>用来共享键盘和鼠标，也让其他设备控制这台电脑。键入的内容不会被保存。</source>
            <translation>Used to share the keyboard and mouse and to let other devices control this computer. Typed content is not stored.</translation>
        </message>
        <message>
            <source>共享匿名诊断数据</source>
            <translation>Share anonymous diagnostics data</translation>
        </message>
        <message>
            <source>帮助改进 Mavrole</source>
            <translation>Help Improve Mavrole</translation>
        </message>
        <message>
            <source>匿名发送断线原因和连接质量统计，不含设备信息或输入内容。</source>
            <translation>Anonymously sends disconnect reasons and connection-quality statistics, without device information or input.</translation>
        </message>
        <message>
            <source>已允许</source>
            <translation>Allowed</translation>
        </message>
        <message>
            <source>未允许</source>
            <translation>Not allowed</translation>
        </message>
        <message>
            <source>开始使用</source>
            <translation>Get Started</translation>
        </message>
        <message>
            <source>稍后设置</source>
            <translation>Set Up Later</translation>
        </message>
        <message>
            <source>这个版本没有设置诊断数据的接收地址，不会发送任何数据。</source>
            <translation>This build has no address for diagnostic data: nothing is ever sent.</translation>
        </message>
</context>
    <context>
        <name>views::TransferCard</name>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
    </context>
    <context>
        <name>views::TransfersView</name>
        <message>
            <source>文件传输</source>
            <translation>File Transfers</translation>
        </message>
        <message>
            <source>文件</source>
            <translation>File</translation>
        </message>
        <message>
            <source>正在发送 %1 到 %2</source>
            <translation>Sending %1 to %2</translation>
        </message>
        <message>
            <source>正在发送 %1 等 %2 项到 %3</source>
            <translation>Sending %1 and others (%2 items) to %3</translation>
        </message>
        <message>
            <source>正在从 %1 接收 %2</source>
            <translation>Receiving %2 from %1</translation>
        </message>
        <message>
            <source>正在从 %1 接收 %2 等 %3 项</source>
            <translation>Receiving %2 and others (%3 items) from %1</translation>
        </message>
        <message>
            <source>已完成 · %1</source>
            <translation>Done · %1</translation>
        </message>
    </context>
    <context>
        <name>PromptQueue</name>
        <message>
            <source>与 %1 配对</source>
            <translation>Pair with %1</translation>
        </message>
        <message>
            <source>请确认两台设备上显示的数字相同：

%1

数字一致时点“配对”，并在对方设备上也确认。</source>
            <translation>Check that both devices show the same number:

%1

When the numbers match, click “Pair” and confirm on the other device too.</translation>
        </message>
        <message>
            <source>配对</source>
            <translation>Pair</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
    </context>
    <context>
        <name>views::ArrangementView</name>
        <message>
            <source>屏幕排列</source>
            <translation>Screen Arrangement</translation>
        </message>
        <message>
            <source>本机</source>
            <translation>This computer</translation>
        </message>
        <message>
            <source>鼠标在这里</source>
            <translation>The pointer is here</translation>
        </message>
        <message>
            <source>已连接</source>
            <translation>Connected</translation>
        </message>
        <message>
            <source>未连接</source>
            <translation>Not connected</translation>
        </message>
        <message>
            <source>离线</source>
            <translation>Offline</translation>
        </message>
        <message>
            <source>拖到屏幕旁边</source>
            <translation>Drag it next to a screen</translation>
        </message>
        <message>
            <source>松开以取消放置</source>
            <translation>Release to unplace</translation>
        </message>
        <message>
            <source>拖到这里可取消放置</source>
            <translation>Drag here to unplace</translation>
        </message>
        <message>
            <source>按方向键可放到本机屏幕旁边</source>
            <translation>Press an arrow key to put it beside this computer's screens</translation>
        </message>
        <message>
            <source>方向键移动，Ctrl+方向键放到本机屏幕旁边，Delete 取消放置</source>
            <translation>Arrow keys move it, Ctrl+arrow puts it beside this computer's screens, Delete unplaces it</translation>
        </message>
        <message>
            <source>%1；%2</source>
            <translation>%1; %2</translation>
        </message>
    </context>
    <context>
        <name>views::GeneralPage</name>
        <message>
            <source>登录时启动</source>
            <translation>Launch at login</translation>
        </message>
        <message>
            <source>同步剪贴板与文件</source>
            <translation>Sync clipboard and files</translation>
        </message>
        <message>
            <source>文字、图片（最大 8 MB）和文件。其他设备复制的文件在粘贴时才传输。</source>
            <translation>Text, images (up to 8 MB) and files. Files copied on another device are transferred only when you paste them.</translation>
        </message>
        <message>
            <source>共享剪贴板已关闭</source>
            <translation>The shared clipboard is turned off</translation>
        </message>
        <message>
            <source>打开后，就能直接粘贴其他设备复制的文件，不必先下载。</source>
            <translation>Turn it on to paste files copied on other devices directly, without downloading them first.</translation>
        </message>
        <message>
            <source>打开</source>
            <translation>Turn On</translation>
        </message>
        <message>
            <source>安全</source>
            <translation>Security</translation>
        </message>
        <message>
            <source>仅允许已配对的设备</source>
            <translation>Only allow paired devices</translation>
        </message>
        <message>
            <source>新设备需要两边核对六位配对码后才能连接。</source>
            <translation>A new device can connect only after both sides have checked the six-digit pairing code.</translation>
        </message>
        <message>
            <source>隐私</source>
            <translation>Privacy</translation>
        </message>
        <message>
            <source>共享匿名诊断数据</source>
            <translation>Share anonymous diagnostics data</translation>
        </message>
        <message>
            <source>匿名发送断线原因和连接质量统计，不含设备信息或输入内容。</source>
            <translation>Anonymously sends disconnect reasons and connection-quality statistics, without device information or input.</translation>
        </message>
        <message>
            <source>外观</source>
            <translation>Appearance</translation>
        </message>
        <message>
            <source>跟随系统</source>
            <translation>Follow System</translation>
        </message>
        <message>
            <source>浅色</source>
            <translation>Light</translation>
        </message>
        <message>
            <source>深色</source>
            <translation>Dark</translation>
        </message>
        <message>
            <source>语言</source>
            <translation>Language</translation>
        </message>
        <message>
            <source>更改语言后立即生效。</source>
            <translation>A new language takes effect at once.</translation>
        </message>
        <message>
            <source>更新</source>
            <translation>Updates</translation>
        </message>
        <message>
            <source>版本</source>
            <translation>Version</translation>
        </message>
        <message>
            <source>自动检查更新</source>
            <translation>Check for updates automatically</translation>
        </message>
        <message>
            <source>有新版本时告诉你，并给出下载链接。</source>
            <translation>Tells you when a new version is out, with a link to download it.</translation>
        </message>
        <message>
            <source>检查更新…</source>
            <translation>Check for Updates…</translation>
        </message>
        <message>
            <source>打开下载页面</source>
            <translation>Open Download Page</translation>
        </message>
        <message>
            <source>有新版本 %1</source>
            <translation>Version %1 is available</translation>
        </message>
        <message>
            <source>正在检查更新…</source>
            <translation>Checking for updates…</translation>
        </message>
        <message>
            <source>Mavrole 已是最新版本。</source>
            <translation>Mavrole is up to date.</translation>
        </message>
        <message>
            <source>无法检查更新，请稍后再试。</source>
            <translation>Could not check for updates. Try again later.</translation>
        </message>
        <message>
            <source>这个版本没有设置诊断数据的接收地址，不会发送任何数据。</source>
            <translation>This build has no address for diagnostic data: nothing is ever sent.</translation>
        </message>
        <message>
            <source>这个版本没有设置更新源，不会检查更新。</source>
            <translation>This build has no update feed: it never checks for updates.</translation>
        </message>
</context>
    <context>
        <name>views::KeyboardPage</name>
        <message>
            <source>Mac 习惯（推荐）</source>
            <translation>Mac habits (recommended)</translation>
        </message>
        <message>
            <source>保持键位</source>
            <translation>Keep key positions</translation>
        </message>
        <message>
            <source>自定义</source>
            <translation>Custom</translation>
        </message>
        <message>
            <source>无</source>
            <translation>None</translation>
        </message>
        <message>
            <source>用快捷键切换设备</source>
            <translation>Switch devices with shortcuts</translation>
        </message>
        <message>
            <source>组合键加方向键，把鼠标移到那一侧的设备上。</source>
            <translation>A key combination plus an arrow key moves the mouse to the device on that side.</translation>
        </message>
        <message>
            <source>组合键</source>
            <translation>Key combination</translation>
        </message>
        <message>
            <source>方向键</source>
            <translation>Arrow keys</translation>
        </message>
        <message>
            <source>切换或锁定快捷键已被其他程序占用。请修改组合键或关闭冲突程序。</source>
            <translation>The switch or lock shortcut is taken by another program. Change the key combination or quit the conflicting program.</translation>
        </message>
        <message>
            <source>按 Ctrl+Alt+L 锁定或解锁当前屏幕；按 Ctrl+Alt+Esc 始终可以释放控制。</source>
            <translation>Press Ctrl+Alt+L to lock or unlock the current screen; Ctrl+Alt+Esc always releases control.</translation>
        </message>
        <message>
            <source>⌘C、⌘V 等按 Ctrl+C、Ctrl+V 执行，⌃ 对应 Super 键。</source>
            <translation>⌘C, ⌘V and the like run as Ctrl+C, Ctrl+V; ⌃ becomes the Super key.</translation>
        </message>
        <message>
            <source>按键保持原来的位置：⌘ 对应 Super 键，⌃ 对应 Ctrl。</source>
            <translation>Keys keep their positions: ⌘ becomes the Super key, ⌃ becomes Ctrl.</translation>
        </message>
        <message>
            <source>为 Mac 的每个修饰键选择它在这台电脑上对应的按键。</source>
            <translation>Choose for each modifier key of the Mac which key it becomes on this computer.</translation>
        </message>
        <message>
            <source>Mac 控制这台电脑时的修饰键</source>
            <translation>Modifier keys when a Mac controls this computer</translation>
        </message>
    </context>
    <context>
        <name>views::LockPage</name>
        <message>
            <source>其他设备在使用时保持唤醒</source>
            <translation>Keep awake while another device is in use</translation>
        </message>
        <message>
            <source>一起锁定</source>
            <translation>Lock together</translation>
        </message>
        <message>
            <source>任一设备锁定时，其他设备一起锁定。两端都需打开。</source>
            <translation>When any device locks, the others lock too. Both ends must turn this on.</translation>
        </message>
    </context>
    <context>
        <name>views::PointerPage</name>
        <message>
            <source>边缘切换延迟</source>
            <translation>Edge switch delay</translation>
        </message>
        <message>
            <source>无延迟</source>
            <translation>No delay</translation>
        </message>
        <message>
            <source>短（150 毫秒）</source>
            <translation>Short (150 ms)</translation>
        </message>
        <message>
            <source>中（300 毫秒）</source>
            <translation>Medium (300 ms)</translation>
        </message>
        <message>
            <source>长（500 毫秒）</source>
            <translation>Long (500 ms)</translation>
        </message>
        <message>
            <source>保护屏幕角落</source>
            <translation>Protect screen corners</translation>
        </message>
        <message>
            <source>靠近屏幕角落时不切换。</source>
            <translation>No switching near the corners of the screen.</translation>
        </message>
        <message>
            <source>全屏时暂停自动切换</source>
            <translation>Pause automatic switching in full screen</translation>
        </message>
        <message>
            <source>游戏、视频或演示全屏时不切换。</source>
            <translation>No switching while a game, video or presentation is full screen.</translation>
        </message>
        <message>
            <source>其他设备的指针离开后隐藏光标</source>
            <translation>Hide the cursor after another device's pointer leaves</translation>
        </message>
        <message>
            <source>移动这台电脑的鼠标或触控板后重新显示。</source>
            <translation>It shows again when this computer's mouse or touchpad moves.</translation>
        </message>
    </context>
    <context>
        <name>views::SettingsWindow</name>
        <message>
            <source>Mavrole 设置</source>
            <translation>Mavrole Settings</translation>
        </message>
        <message>
            <source>通用</source>
            <translation>General</translation>
        </message>
        <message>
            <source>键盘</source>
            <translation>Keyboard</translation>
        </message>
        <message>
            <source>指针</source>
            <translation>Pointer</translation>
        </message>
        <message>
            <source>锁屏</source>
            <translation>Lock Screen</translation>
        </message>
    </context>
    <context>
        <name>views::TrayMenu</name>
        <message>
            <source>打开主窗口</source>
            <translation>Open Main Window</translation>
        </message>
        <message>
            <source>共享键盘与鼠标</source>
            <translation>Share keyboard and mouse</translation>
        </message>
        <message>
            <source>同步剪贴板与文件</source>
            <translation>Sync clipboard and files</translation>
        </message>
        <message>
            <source>解锁当前屏幕（Ctrl+Alt+L）</source>
            <translation>Unlock this screen (Ctrl+Alt+L)</translation>
        </message>
        <message>
            <source>锁定当前屏幕（Ctrl+Alt+L）</source>
            <translation>Lock the pointer to this screen (Ctrl+Alt+L)</translation>
        </message>
        <message>
            <source>未连接</source>
            <translation>Not connected</translation>
        </message>
        <message>
            <source>已连接：%1</source>
            <translation>Connected: %1</translation>
        </message>
        <message>
            <source>释放控制</source>
            <translation>Release control</translation>
        </message>
        <message>
            <source>自动切换：%1</source>
            <translation>Automatic switching: %1</translation>
        </message>
        <message>
            <source>请选择设备位置以启用自动切换</source>
            <translation>Choose the device's position to enable automatic switching</translation>
        </message>
        <message>
            <source>断开：%1</source>
            <translation>Disconnect: %1</translation>
        </message>
        <message>
            <source>设置…</source>
            <translation>Settings…</translation>
        </message>
        <message>
            <source>检查更新…</source>
            <translation>Check for Updates…</translation>
        </message>
        <message>
            <source>退出 Mavrole</source>
            <translation>Quit Mavrole</translation>
        </message>
    </context>
    <context>
        <name>ControlHud</name>
        <message>
            <source>正在控制 %1</source>
            <translation>Controlling %1</translation>
        </message>
        <message>
            <source>按 Ctrl+Alt+Esc 随时释放输入</source>
            <translation>Press Ctrl+Alt+Esc to release input at any time</translation>
        </message>
        <message>
            <source>停止</source>
            <translation>Stop</translation>
        </message>
    </context>
</TS>
