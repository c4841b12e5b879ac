<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>CommandLine</name>
    <message>
        <source>Usage: %1 [option]</source>
        <translation>用法：%1 [选项]</translation>
    </message>
    <message>
        <source>Shares one keyboard and mouse, the clipboard and copied files between the computers on one local network.</source>
        <translation>在同一局域网内的电脑之间共用一套键盘和鼠标，并共享剪贴板和复制的文件。</translation>
    </message>
    <message>
        <source>Without an option it runs on the X display named by DISPLAY until the session ends or it receives SIGINT or SIGTERM.</source>
        <translation>不带选项时，在 DISPLAY 所指的 X 显示器上运行，直到会话结束或收到 SIGINT、SIGTERM。</translation>
    </message>
    <message>
        <source>show this help and exit</source>
        <translation>显示此帮助并退出</translation>
    </message>
    <message>
        <source>show the version and exit</source>
        <translation>显示版本并退出</translation>
    </message>
    <message>
        <source>ask the running program to quit and wait until it has ended</source>
        <translation>请求正在运行的程序退出，并等待它结束</translation>
    </message>
    <message>
        <source>Settings are kept in %1.</source>
        <translation>设置保存在 %1。</translation>
    </message>
</context>
<context>
    <name>ControlHud</name>
    <message>
        <source>Controlling %1</source>
        <translation>正在控制 %1</translation>
    </message>
    <message>
        <source>Ctrl+Alt+Super+Esc releases input</source>
        <translation>按 Ctrl+Alt+Super+Esc 释放输入</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
</context>
<context>
    <name>CoreReason</name>
    <message>
        <source>Mavrole could not start its core.</source>
        <translation>无法启动 Mavrole 核心。</translation>
    </message>
    <message>
        <source>The other device stopped responding (it may be asleep or offline). Mavrole reconnects when it is back.</source>
        <translation>对方没有响应（可能睡眠了或断网），回来后会自动重新连接。</translation>
    </message>
    <message>
        <source>The connection to the other device could not complete its handshake. Mavrole will try again shortly.</source>
        <translation>连接对方时没有完成握手，稍后会自动重试。</translation>
    </message>
    <message>
        <source>The connection was interrupted (unstable network or the other device went offline). Mavrole reconnects automatically.</source>
        <translation>连接中断（网络不稳定或对方离线），会自动重新连接。</translation>
    </message>
    <message>
        <source>Could not connect: make sure the other device is on the same network and running Mavrole.</source>
        <translation>无法连接到对方：请确认对方在同一网络中，并且正在运行 Mavrole。</translation>
    </message>
    <message>
        <source>The other device refused the connection: it may have removed this computer, or it only allows paired devices. Click “Connect” to pair again.</source>
        <translation>对方拒绝了连接：对方可能移除了本机，或只允许已配对的设备。点“连接”可以重新配对。</translation>
    </message>
    <message>
        <source>The device&apos;s identity certificate has changed, so the connection was refused. If it was reinstalled, unpair it and pair again.</source>
        <translation>设备的身份证书变了，已拒绝连接。如果对方重装过，请取消配对后重新配对。</translation>
    </message>
    <message>
        <source>Another device uses the same device ID; the connection was refused.</source>
        <translation>另一台设备使用了相同的设备 ID，已拒绝连接。</translation>
    </message>
    <message>
        <source>The other device&apos;s Mavrole version is incompatible. Update both devices to the latest version.</source>
        <translation>对方的 Mavrole 版本不兼容，请把两边都更新到最新版本。</translation>
    </message>
    <message>
        <source>A different device answered at this address.</source>
        <translation>这个地址上应答的是另一台设备。</translation>
    </message>
    <message>
        <source>The other device sent data Mavrole does not understand, so the connection was closed. Update both devices to the latest version.</source>
        <translation>对方发来了无法识别的数据，连接已断开。请把两边都更新到最新版本。</translation>
    </message>
    <message>
        <source>The other device declined pairing.</source>
        <translation>对方拒绝了配对。</translation>
    </message>
    <message>
        <source>Pairing timed out: it was not confirmed within two minutes.</source>
        <translation>配对超时，没有在两分钟内确认。</translation>
    </message>
    <message>
        <source>An unpaired device was disconnected (“Only allow paired devices” is on).</source>
        <translation>未配对的设备已断开（已开启“仅允许已配对的设备”）。</translation>
    </message>
    <message>
        <source>Pairing with another device is in progress. Finish it, then try again.</source>
        <translation>正在和另一台设备配对，请完成后再试。</translation>
    </message>
    <message>
        <source>The other device&apos;s Mavrole is too old to pair. Update it first.</source>
        <translation>对方的 Mavrole 版本太旧，无法配对，请先更新。</translation>
    </message>
    <message>
        <source>Pairing failed. Please try again.</source>
        <translation>配对失败，请重试。</translation>
    </message>
    <message>
        <source>The devices are no longer paired.</source>
        <translation>已取消配对。</translation>
    </message>
    <message>
        <source>Too many files were copied, so they were not shared. Compress them first, then copy again.</source>
        <translation>复制的文件太多，文件未共享。请先压缩后再复制。</translation>
    </message>
    <message>
        <source>The copied folder is nested too deeply, so it was not shared. Compress it first, then copy again.</source>
        <translation>复制的文件夹层级太深，文件未共享。请先压缩后再复制。</translation>
    </message>
    <message>
        <source>Reading the file timed out; the transfer stopped.</source>
        <translation>读取文件超时，传输已停止。</translation>
    </message>
    <message>
        <source>The received file data was incomplete; the transfer stopped.</source>
        <translation>收到的文件数据不完整，传输已停止。</translation>
    </message>
    <message>
        <source>Too many files are being read at once. Try again later.</source>
        <translation>同时读取的文件太多，请稍后再试。</translation>
    </message>
    <message>
        <source>Could not open the device discovery port (UDP 42420); another program may be using it.</source>
        <translation>无法打开设备发现端口（UDP 42420），可能被其他程序占用。</translation>
    </message>
    <message>
        <source>Could not read or create this computer&apos;s identity certificate.</source>
        <translation>无法读取或创建本机的身份证书。</translation>
    </message>
    <message>
        <source>This device is no longer on the network.</source>
        <translation>这台设备已不在网络上。</translation>
    </message>
    <message>
        <source>The device cannot be placed here.</source>
        <translation>无法把设备放在这个位置。</translation>
    </message>
    <message>
        <source>Could not set up the connection for the clipboard and files.</source>
        <translation>无法建立传输剪贴板和文件的连接。</translation>
    </message>
    <message>
        <source>The clipboard could not be shared (it may exceed 8 MB).</source>
        <translation>剪贴板内容无法共享（可能超过 8 MB）。</translation>
    </message>
    <message>
        <source>The other device&apos;s clipboard could not be received.</source>
        <translation>没能收到对方的剪贴板。</translation>
    </message>
    <message>
        <source>The copied files could not be shared.</source>
        <translation>复制的文件无法共享。</translation>
    </message>
    <message>
        <source>The other device&apos;s files could not be received.</source>
        <translation>没能接收对方的文件。</translation>
    </message>
    <message>
        <source>The connection was closed.</source>
        <translation>连接已断开。</translation>
    </message>
    <message>
        <source>An error occurred while reading or writing files.</source>
        <translation>读写文件时出错。</translation>
    </message>
    <message>
        <source>An unexpected error occurred. See the log for details.</source>
        <translation>出现了意外错误，详情见日志。</translation>
    </message>
    <message>
        <source>This computer&apos;s identity file %1 could not be read or saved; it was left as it is. Check that you can read and write it and its folder, then try again. If the file is damaged, move it away: Mavrole then makes a new identity, and paired devices must be paired again.</source>
        <translation>无法读取或保存本机的身份文件 %1；该文件保持原样。请确认你可以读写该文件及其所在的文件夹，然后重试。如果文件已损坏，请把它移走：Mavrole 会创建新的身份，已配对的设备需要重新配对。</translation>
    </message>
    <message>
        <source>Could not open the connection port (UDP 42421): another program is using it.</source>
        <translation>无法打开连接端口（UDP 42421）：另一个程序正在使用它。</translation>
    </message>
    <message>
        <source>The other device did not take the pairing request: it may be pairing with another device, or it turns requests away for now. Ask its user to click “Connect” in this computer&apos;s row there.</source>
        <translation>对方没有接受配对请求：对方可能正在和另一台设备配对，或暂时拒绝请求。请对方在其设备上点本机所在行的“连接”。</translation>
    </message>
    <message>
        <source>Nothing holds the port any more: Mavrole starts again.</source>
        <translation>现在已没有程序占用该端口：Mavrole 将重新启动。</translation>
    </message>
    <message>
        <source>A program of another user (user ID %1) holds it. Mavrole starts by itself once it is free; ask them or an administrator to end it.</source>
        <translation>另一个用户（用户 ID %1）的程序占用了它。端口空出后 Mavrole 会自动启动；请让该用户或管理员结束该程序。</translation>
    </message>
    <message>
        <source>A program of the user “%1” holds it. Mavrole starts by itself once it is free; ask them or an administrator to end it.</source>
        <translation>用户“%1”的程序占用了它。端口空出后 Mavrole 会自动启动；请让该用户或管理员结束该程序。</translation>
    </message>
    <message>
        <source>One of your programs holds it. End it, and Mavrole starts by itself.</source>
        <translation>你的某个程序占用了它。结束该程序后，Mavrole 会自动启动。</translation>
    </message>
    <message>
        <source>Another copy of Mavrole (process %1), started in another session, holds it. Quit that copy, and this one starts by itself.</source>
        <translation>在另一个会话中启动的 Mavrole（进程 %1）占用了它。退出那个 Mavrole 后，这个会自动启动。</translation>
    </message>
    <message>
        <source>Your program “%1” (process %2) holds it. End it, and Mavrole starts by itself.</source>
        <translation>你的程序“%1”（进程 %2）占用了它。结束该程序后，Mavrole 会自动启动。</translation>
    </message>
    <message>
        <source>Mavrole itself still holds it from its previous start; it starts again by itself.</source>
        <translation>Mavrole 自身仍占用着上次启动时的端口；它会自动重新启动。</translation>
    </message>
    <message>
        <source>End the program that holds it: Mavrole tries again every 30 seconds.</source>
        <translation>请结束占用该端口的程序：Mavrole 每 30 秒重试一次。</translation>
    </message>
    <message>
        <source>Held by a program of another user (user ID %1)</source>
        <translation>被另一个用户（用户 ID %1）的程序占用</translation>
    </message>
    <message>
        <source>Held by a program of the user “%1”</source>
        <translation>被用户“%1”的程序占用</translation>
    </message>
    <message>
        <source>Held by one of your programs</source>
        <translation>被你的某个程序占用</translation>
    </message>
    <message>
        <source>Held by another copy of Mavrole (process %1)</source>
        <translation>被另一个 Mavrole（进程 %1）占用</translation>
    </message>
    <message>
        <source>Held by your program “%1” (process %2)</source>
        <translation>被你的程序“%1”（进程 %2）占用</translation>
    </message>
    <message>
        <source>Held by another program</source>
        <translation>被另一个程序占用</translation>
    </message>
</context>
<context>
    <name>ManualAddress</name>
    <message>
        <source>Enter an IP address or device name</source>
        <translation>请输入 IP 地址或设备名称</translation>
    </message>
    <message>
        <source>“%1” is not a valid address: enter an IP address or device name</source>
        <translation>“%1”不是有效的地址：请输入 IP 地址或设备名称</translation>
    </message>
    <message>
        <source>This address has already been added</source>
        <translation>这个地址已经添加过了</translation>
    </message>
    <message numerus="yes">
        <source>At most %n addresses can be added</source>
        <translation>
            <numerusform>最多添加 %n 个地址</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PeerPlacement</name>
    <message>
        <source>left edge of the screen</source>
        <translation>屏幕左边缘</translation>
    </message>
    <message>
        <source>right edge of the screen</source>
        <translation>屏幕右边缘</translation>
    </message>
    <message>
        <source>top edge of the screen</source>
        <translation>屏幕上边缘</translation>
    </message>
    <message>
        <source>bottom edge of the screen</source>
        <translation>屏幕下边缘</translation>
    </message>
    <message>
        <source>edge of a neighbouring device</source>
        <translation>相邻设备的边缘</translation>
    </message>
</context>
<context>
    <name>PromptQueue</name>
    <message>
        <source>Pair with %1</source>
        <translation>与 %1 配对</translation>
    </message>
    <message>
        <source>Check that both devices show the same number:

%1

When the numbers match, click “Pair” and confirm on the other device too.</source>
        <translation>请确认两台设备上显示的数字相同：

%1

数字一致时点“配对”，并在对方设备上也确认。</translation>
    </message>
    <message>
        <source>Pair</source>
        <translation>配对</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>app::MainWindowBinding</name>
    <message>
        <source>No device can connect while the connection service is not running</source>
        <translation>连接服务未运行，其他设备无法连接</translation>
    </message>
    <message>
        <source>The pointer only moves on this computer</source>
        <translation>鼠标只在本机移动</translation>
    </message>
    <message>
        <source>The pointer is on %1</source>
        <translation>鼠标正在 %1 上</translation>
    </message>
    <message>
        <source>Waiting for other devices to connect</source>
        <translation>等待其他设备连接</translation>
    </message>
    <message>
        <source>The pointer is on this computer; move it past a screen edge to switch</source>
        <translation>鼠标在本机，越过屏幕边缘即可切换</translation>
    </message>
    <message>
        <source>Drag a device beside the screen to switch</source>
        <translation>把设备拖到屏幕旁边即可切换</translation>
    </message>
    <message>
        <source>The other device</source>
        <translation>对方</translation>
    </message>
    <message>
        <source>%1 is controlling this computer</source>
        <translation>%1 正在控制这台电脑</translation>
    </message>
</context>
<context>
    <name>files::RemoteFiles</name>
    <message>
        <source>Not enough disk space to copy the other device’s files: %1 needed, %2 available.</source>
        <translation>磁盘空间不足，无法复制对方的文件：需要 %1，可用 %2。</translation>
    </message>
    <message>
        <source>Not enough disk space in %3 to copy the other device’s files: %1 needed, %2 available.</source>
        <translation>%3 所在磁盘空间不足，无法复制对方的文件：需要 %1，可用 %2。</translation>
    </message>
</context>
<context>
    <name>model::AppModel</name>
    <message>
        <source>The preferences could not be read; Mavrole started afresh</source>
        <translation>偏好设置无法读取，Mavrole 已重新开始</translation>
    </message>
    <message>
        <source>Settings, device positions and pairings were lost; paired devices must be paired again.</source>
        <translation>设置、设备位置和配对都已丢失，已配对的设备需要重新配对。</translation>
    </message>
    <message>
        <source>Some preferences could not be read</source>
        <translation>部分偏好设置无法读取</translation>
    </message>
    <message>
        <source>Settings that could not be read are back at their defaults.</source>
        <translation>无法读取的设置已恢复为默认值。</translation>
    </message>
    <message>
        <source>Some or all device positions were lost.</source>
        <translation>部分或全部设备位置已丢失。</translation>
    </message>
    <message>
        <source>Some or all devices seen before were lost from the list.</source>
        <translation>部分或全部见过的设备已从列表中丢失。</translation>
    </message>
    <message>
        <source>All paired devices were lost; they must be paired again.</source>
        <translation>已配对的设备都已丢失，需要重新配对。</translation>
    </message>
    <message>
        <source>Paired devices kept: %1; the others must be paired again.</source>
        <translation>只保留了 %1 台已配对的设备，其余的需要重新配对。</translation>
    </message>
    <message>
        <source>This computer&apos;s device ID was made anew; paired devices must be paired again.</source>
        <translation>本机的设备标识已重新生成，已配对的设备需要重新配对。</translation>
    </message>
    <message>
        <source>Paired devices may have been lost as well; devices that cannot connect must be paired again.</source>
        <translation>已配对的设备可能也已丢失；无法连接的设备需要重新配对。</translation>
    </message>
    <message>
        <source>The original file was kept as %1.</source>
        <translation>原来的文件保存在 %1。</translation>
    </message>
    <message>
        <source>The original file could not be kept.</source>
        <translation>原来的文件无法另存。</translation>
    </message>
    <message>
        <source>Device positions are saved; allow input access to switch from the screen edges</source>
        <translation>设备位置已保存；授予辅助功能权限后即可从屏幕边缘切换</translation>
    </message>
    <message>
        <source>This computer&apos;s identity is new: the devices paired with it no longer recognise it. Unpair this computer on each of them, then pair again.</source>
        <translation>本机的身份是新建的：已配对的设备不再认得本机。请在每台设备上取消与本机的配对，然后重新配对。</translation>
    </message>
    <message>
        <source>This computer&apos;s identity is new, so the other device no longer recognises it. Unpair this computer there, then click “Connect” to pair again.</source>
        <translation>本机的身份是新建的，因此对方不再认得本机。请在对方设备上取消与本机的配对，然后点“连接”重新配对。</translation>
    </message>
    <message>
        <source>Pairing not completed: %1</source>
        <translation>配对未完成：%1</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>The other device</source>
        <translation>对方</translation>
    </message>
    <message>
        <source>The connection request could not be handed to the core. Try again later.</source>
        <translation>无法把连接请求交给核心服务，请稍后再试。</translation>
    </message>
    <message>
        <source>Could not change launch at login: %1</source>
        <translation>无法更改登录启动：%1</translation>
    </message>
    <message numerus="yes">
        <source>%1 wants to send %n files</source>
        <translation>
            <numerusform>%1 想发送 %n 个文件</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 in all, to be saved in “Downloads/Mavrole”.</source>
        <translation>共 %1，将保存到“下载/Mavrole”。</translation>
    </message>
    <message numerus="yes">
        <source>%1 copied %n files</source>
        <translation>
            <numerusform>%1 复制了 %n 个文件</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 in all; it must be downloaded to this computer before it can be pasted.</source>
        <translation>共 %1，需要先下载到这台电脑才能粘贴。</translation>
    </message>
    <message>
        <source>%1 in all; it must be downloaded to this computer before it can be pasted. With the shared clipboard turned on in Settings, it can be pasted directly.</source>
        <translation>共 %1，需要先下载到这台电脑才能粘贴。在设置中启用共享剪贴板后，可以直接粘贴。</translation>
    </message>
    <message>
        <source>Sending files failed: %1</source>
        <translation>发送文件失败：%1</translation>
    </message>
    <message>
        <source>Receiving files failed: %1</source>
        <translation>接收文件失败：%1</translation>
    </message>
    <message>
        <source>Receive</source>
        <translation>接收</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>The core refused this input event.</source>
        <translation>核心服务拒绝了这个输入事件。</translation>
    </message>
    <message>
        <source>Changes to the preferences cannot be saved</source>
        <translation>偏好设置的更改无法保存</translation>
    </message>
    <message>
        <source>Writing %1 failed: %2.</source>
        <translation>无法写入 %1：%2。</translation>
    </message>
    <message>
        <source>Changes stay in force while Mavrole runs; saving is tried again with the next change and when Mavrole quits.</source>
        <translation>更改在 Mavrole 运行期间一直有效；下次更改时以及 Mavrole 退出时会再次尝试保存。</translation>
    </message>
    <message>
        <source>Changes to the preferences were not saved</source>
        <translation>偏好设置的更改未能保存</translation>
    </message>
    <message>
        <source>The next start uses the preferences last saved.</source>
        <translation>下次启动时将使用上次保存的偏好设置。</translation>
    </message>
    <message>
        <source>Some or all devices whose pairing ended were forgotten; they may be asked to pair again.</source>
        <translation>部分或全部已取消配对的设备记录已丢失；可能会再次请求与它们配对。</translation>
    </message>
    <message>
        <source>Device positions are kept until Mavrole quits, as the preferences cannot be saved now; allow input access to switch from the screen edges</source>
        <translation>偏好设置目前无法保存，设备位置只保留到 Mavrole 退出；授予辅助功能权限后即可从屏幕边缘切换</translation>
    </message>
    <message>
        <source>Looking for the program that holds the port…</source>
        <translation>正在查找占用该端口的程序…</translation>
    </message>
    <message>
        <source>Mavrole cannot connect to other devices</source>
        <translation>Mavrole 无法连接到其他设备</translation>
    </message>
    <message>
        <source>Clipboard too large to share</source>
        <translation>剪贴板内容过大，无法共享</translation>
    </message>
    <message>
        <source>What you copied is %1 (%2 bytes); at most %3 bytes can be shared. The other devices keep their clipboard.</source>
        <translation>复制的内容为 %1（%2 字节）；最多可共享 %3 字节。其他设备的剪贴板保持不变。</translation>
    </message>
</context>
<context>
    <name>system_services::TransferNotifications</name>
    <message>
        <source>Received files from %1</source>
        <translation>已收到来自 %1 的文件</translation>
    </message>
    <message>
        <source>%1 and others, %2 items in all, saved to “Downloads/Mavrole”</source>
        <translation>%1 等 %2 项，已保存到“下载/Mavrole”</translation>
    </message>
    <message>
        <source>Show Files</source>
        <translation>显示文件</translation>
    </message>
</context>
<context>
    <name>system_services::UpdateNotifications</name>
    <message>
        <source>Mavrole %1 is available</source>
        <translation>Mavrole %1 已发布</translation>
    </message>
    <message>
        <source>This computer has version %1.</source>
        <translation>此电脑上的版本为 %1。</translation>
    </message>
    <message>
        <source>Open Download Page</source>
        <translation>打开下载页面</translation>
    </message>
</context>
<context>
    <name>views::AddDeviceSheet</name>
    <message>
        <source>Add Device</source>
        <translation>添加设备</translation>
    </message>
    <message>
        <source>Device not in the list? Enter its IP address or device name.</source>
        <translation>设备没出现在列表里？输入它的 IP 地址或设备名称。</translation>
    </message>
    <message>
        <source>IP address or device name</source>
        <translation>IP 地址或设备名称</translation>
    </message>
    <message>
        <source>e.g. 192.168.1.20 or my-pc.local</source>
        <translation>例如 192.168.1.20 或 my-pc.local</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>完成</translation>
    </message>
</context>
<context>
    <name>views::AddressRow</name>
    <message>
        <source>Remove this address</source>
        <translation>移除这个地址</translation>
    </message>
    <message>
        <source>Searching…</source>
        <translation>正在查找…</translation>
    </message>
    <message>
        <source>Found %1</source>
        <translation>已找到 %1</translation>
    </message>
    <message>
        <source>No response: make sure Mavrole is open on the other device and the firewall allows UDP 42420–42421</source>
        <translation>没有响应：确认对方已打开 Mavrole，且防火墙允许 UDP 42420–42421</translation>
    </message>
    <message>
        <source>Cannot resolve this name: %1</source>
        <translation>无法解析这个名称：%1</translation>
    </message>
</context>
<context>
    <name>views::ArrangementView</name>
    <message>
        <source>Screen Arrangement</source>
        <translation>屏幕排列</translation>
    </message>
    <message>
        <source>This computer</source>
        <translation>本机</translation>
    </message>
    <message>
        <source>The pointer is here</source>
        <translation>鼠标在这里</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>已连接</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>未连接</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>离线</translation>
    </message>
    <message>
        <source>Drag it next to a screen</source>
        <translation>拖到屏幕旁边</translation>
    </message>
    <message>
        <source>Release to unplace</source>
        <translation>松开以取消放置</translation>
    </message>
    <message>
        <source>Drag here to unplace</source>
        <translation>拖到这里可取消放置</translation>
    </message>
    <message>
        <source>Press an arrow key to put it beside this computer&apos;s screens</source>
        <translation>按方向键可放到本机屏幕旁边</translation>
    </message>
    <message>
        <source>Arrow keys move it, Ctrl+arrow puts it beside this computer&apos;s screens, Delete unplaces it</source>
        <translation>方向键移动，Ctrl+方向键放到本机屏幕旁边，Delete 取消放置</translation>
    </message>
    <message>
        <source>%1; %2</source>
        <translation>%1；%2</translation>
    </message>
</context>
<context>
    <name>views::DeviceRow</name>
    <message>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>断开连接</translation>
    </message>
    <message>
        <source>More</source>
        <translation>更多</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>离线</translation>
    </message>
    <message>
        <source>Connection started by the other device</source>
        <translation>由对方发起的连接</translation>
    </message>
    <message>
        <source>Pointer and Scrolling…</source>
        <translation>指针与滚动…</translation>
    </message>
    <message>
        <source>Unpair</source>
        <translation>取消配对</translation>
    </message>
    <message>
        <source>Confirm the pairing code in the window that opened</source>
        <translation>请在弹出的窗口中确认配对码</translation>
    </message>
    <message>
        <source>Waiting for the other device to confirm the pairing…</source>
        <translation>正在等待对方确认配对…</translation>
    </message>
    <message>
        <source>Connecting…</source>
        <translation>正在连接…</translation>
    </message>
    <message>
        <source>No longer recognises this computer: pair again</source>
        <translation>不再认得本机：请重新配对</translation>
    </message>
    <message>
        <source>Unpaired on the other device</source>
        <translation>对方已取消配对</translation>
    </message>
    <message>
        <source>Another device answered at %1</source>
        <translation>%1 上应答的是另一台设备</translation>
    </message>
</context>
<context>
    <name>views::GeneralPage</name>
    <message>
        <source>Launch at login</source>
        <translation>登录时启动</translation>
    </message>
    <message>
        <source>Sync clipboard and files</source>
        <translation>同步剪贴板与文件</translation>
    </message>
    <message>
        <source>Text, images (up to 8 MB) and files. Files copied on another device are transferred only when you paste them.</source>
        <translation>文字、图片（最大 8 MB）和文件。其他设备复制的文件在粘贴时才传输。</translation>
    </message>
    <message>
        <source>The shared clipboard is turned off</source>
        <translation>共享剪贴板已关闭</translation>
    </message>
    <message>
        <source>Turn it on to paste files copied on other devices directly, without downloading them first.</source>
        <translation>打开后，就能直接粘贴其他设备复制的文件，不必先下载。</translation>
    </message>
    <message>
        <source>Turn On</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>安全</translation>
    </message>
    <message>
        <source>Only allow paired devices</source>
        <translation>仅允许已配对的设备</translation>
    </message>
    <message>
        <source>A new device can connect only after both sides have checked the six-digit pairing code.</source>
        <translation>新设备需要两边核对六位配对码后才能连接。</translation>
    </message>
    <message>
        <source>Privacy</source>
        <translation>隐私</translation>
    </message>
    <message>
        <source>Share anonymous diagnostics data</source>
        <translation>共享匿名诊断数据</translation>
    </message>
    <message>
        <source>Anonymously sends disconnect reasons and connection-quality statistics, without device information or input.</source>
        <translation>匿名发送断线原因和连接质量统计，不含设备信息或输入内容。</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>外观</translation>
    </message>
    <message>
        <source>Follow System</source>
        <translation>跟随系统</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>浅色</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>深色</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>A new language takes effect at once.</source>
        <translation>更改语言后立即生效。</translation>
    </message>
    <message>
        <source>Updates</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>Check for updates automatically</source>
        <translation>自动检查更新</translation>
    </message>
    <message>
        <source>Tells you when a new version is out, with a link to download it.</source>
        <translation>有新版本时告诉你，并给出下载链接。</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>检查更新…</translation>
    </message>
    <message>
        <source>Open Download Page</source>
        <translation>打开下载页面</translation>
    </message>
    <message>
        <source>Version %1 is available</source>
        <translation>有新版本 %1</translation>
    </message>
    <message>
        <source>Checking for updates…</source>
        <translation>正在检查更新…</translation>
    </message>
    <message>
        <source>Mavrole is up to date.</source>
        <translation>Mavrole 已是最新版本。</translation>
    </message>
    <message>
        <source>Could not check for updates. Try again later.</source>
        <translation>无法检查更新，请稍后再试。</translation>
    </message>
    <message>
        <source>This build has no address for diagnostic data: nothing is ever sent.</source>
        <translation>这个版本没有设置诊断数据的接收地址，不会发送任何数据。</translation>
    </message>
    <message>
        <source>This build has no update feed: it never checks for updates.</source>
        <translation>这个版本没有设置更新源，不会检查更新。</translation>
    </message>
</context>
<context>
    <name>views::KeyboardPage</name>
    <message>
        <source>Mac habits (recommended)</source>
        <translation>Mac 习惯（推荐）</translation>
    </message>
    <message>
        <source>Keep key positions</source>
        <translation>保持键位</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>自定义</translation>
    </message>
    <message>
        <source>None</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Switch devices with shortcuts</source>
        <translation>用快捷键切换设备</translation>
    </message>
    <message>
        <source>A key combination plus an arrow key moves the mouse to the device on that side.</source>
        <translation>组合键加方向键，把鼠标移到那一侧的设备上。</translation>
    </message>
    <message>
        <source>Key combination</source>
        <translation>组合键</translation>
    </message>
    <message>
        <source>Arrow keys</source>
        <translation>方向键</translation>
    </message>
    <message>
        <source>The switch or lock shortcut is taken by another program. Change the key combination or quit the conflicting program.</source>
        <translation>切换或锁定快捷键已被其他程序占用。请修改组合键或关闭冲突程序。</translation>
    </message>
    <message>
        <source>Press Ctrl+Alt+Super+L to lock or unlock the current screen; Ctrl+Alt+Super+Esc always releases control.</source>
        <translation>按 Ctrl+Alt+Super+L 锁定或解锁当前屏幕；按 Ctrl+Alt+Super+Esc 始终可以释放控制。</translation>
    </message>
    <message>
        <source>⌘C, ⌘V and the like run as Ctrl+C, Ctrl+V; ⌃ becomes the Super key.</source>
        <translation>⌘C、⌘V 等按 Ctrl+C、Ctrl+V 执行，⌃ 对应 Super 键。</translation>
    </message>
    <message>
        <source>Keys keep their positions: ⌘ becomes the Super key, ⌃ becomes Ctrl.</source>
        <translation>按键保持原来的位置：⌘ 对应 Super 键，⌃ 对应 Ctrl。</translation>
    </message>
    <message>
        <source>Choose for each modifier key of the Mac which key it becomes on this computer.</source>
        <translation>为 Mac 的每个修饰键选择它在这台电脑上对应的按键。</translation>
    </message>
    <message>
        <source>Modifier keys when a Mac controls this computer</source>
        <translation>Mac 控制这台电脑时的修饰键</translation>
    </message>
</context>
<context>
    <name>views::LockPage</name>
    <message>
        <source>Keep awake while another device is in use</source>
        <translation>其他设备在使用时保持唤醒</translation>
    </message>
    <message>
        <source>Lock together</source>
        <translation>一起锁定</translation>
    </message>
    <message>
        <source>When any device locks, the others lock too. Both ends must turn this on.</source>
        <translation>任一设备锁定时，其他设备一起锁定。两端都需打开。</translation>
    </message>
</context>
<context>
    <name>views::MainWindow</name>
    <message>
        <source>Not looking for devices</source>
        <translation>未在发现设备</translation>
    </message>
    <message>
        <source>The connection service is not running, so this computer neither looks for devices nor can be found by them.</source>
        <translation>连接服务未运行，因此这台电脑不会发现设备，其他设备也无法找到它。</translation>
    </message>
    <message>
        <source>Mavrole</source>
        <translation>Mavrole</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>设置…</translation>
    </message>
    <message>
        <source>Press Ctrl+Alt+Super+Esc at any time to come back to this computer. Connections are encrypted.</source>
        <translation>按 Ctrl+Alt+Super+Esc 可随时回到本机。连接已加密。</translation>
    </message>
    <message>
        <source>Screen Arrangement</source>
        <translation>屏幕排列</translation>
    </message>
    <message>
        <source>Drag the devices to match their real positions</source>
        <translation>拖动设备，按实际位置摆放</translation>
    </message>
    <message>
        <source>Add Device</source>
        <translation>添加设备</translation>
    </message>
    <message>
        <source>Looking for devices</source>
        <translation>正在发现设备</translation>
    </message>
    <message>
        <source>Start Mavrole on the other device, with both on the same local network; if it does not show up, click Add Device. If a firewall is on, allow UDP 42420–42421.</source>
        <translation>请在另一台设备上启动 Mavrole，并保持在同一局域网；没有出现时可以点“添加设备”。如果开着防火墙，请允许 UDP 42420–42421。</translation>
    </message>
    <message>
        <source>This computer has no network but loopback, so no other device can find it. Connect it to the local network.</source>
        <translation>这台电脑除了回环接口没有其他网络，其他设备无法找到它。请把它连接到局域网。</translation>
    </message>
    <message>
        <source>Quit Mavrole</source>
        <translation>退出 Mavrole</translation>
    </message>
    <message>
        <source>Quit Mavrole (%1)</source>
        <translation>退出 Mavrole（%1）</translation>
    </message>
    <message>
        <source>Started isolated by scripts/run: start it with MAVROLE_NETWORK=host to find other computers.</source>
        <translation>由 scripts/run 以隔离方式启动：要查找其他电脑，请用 MAVROLE_NETWORK=host 启动它。</translation>
    </message>
    <message>
        <source>Keyboard and Mouse Sharing</source>
        <translation>键鼠共享</translation>
    </message>
    <message>
        <source>Keyboard and Mouse Sharing Paused</source>
        <translation>键鼠共享已暂停</translation>
    </message>
    <message>
        <source>No other device can reach this computer</source>
        <translation>其他设备无法连接到这台电脑</translation>
    </message>
</context>
<context>
    <name>views::Notices</name>
    <message>
        <source>The clipboard and files cannot reach %1</source>
        <translation>剪贴板和文件无法到达 %1</translation>
    </message>
    <message>
        <source>Could not set up the connection for the clipboard and files. Check that a firewall on either computer lets UDP through between the two: see “Connected, but the clipboard and files do not arrive” in the README.</source>
        <translation>无法建立传输剪贴板和文件的连接。请确认两台计算机上的防火墙都允许它们之间的 UDP 通信（参见 README 中的“Connected, but the clipboard and files do not arrive”）。</translation>
    </message>
    <message>
        <source>The connection service failed to start</source>
        <translation>连接服务未能启动</translation>
    </message>
    <message>
        <source>Make sure no other copy of Mavrole is running, then try again.</source>
        <translation>请确认没有其他 Mavrole 正在运行，然后重试。</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Input access needed</source>
        <translation>需要辅助功能权限</translation>
    </message>
    <message>
        <source>Once allowed, the keyboard and mouse can be shared and you can switch to other devices from the screen edge.</source>
        <translation>授权后即可共享键鼠，并从屏幕边缘切换到其他设备。</translation>
    </message>
    <message>
        <source>Allow</source>
        <translation>授权</translation>
    </message>
    <message>
        <source>The pointer is locked to this screen</source>
        <translation>指针已锁定在当前屏幕</translation>
    </message>
    <message>
        <source>Unlock (Ctrl+Alt+Super+L)</source>
        <translation>解锁（Ctrl+Alt+Super+L）</translation>
    </message>
    <message>
        <source>Pairing requests from other devices are paused</source>
        <translation>已暂停接受其他设备的配对请求</translation>
    </message>
    <message>
        <source>%1 asked to pair and was turned away</source>
        <translation>%1 请求配对，已被拒绝</translation>
    </message>
    <message>
        <source>Only one pairing runs at a time. Once the open one is done, click “Connect” in its row: you and its user then both compare a code.</source>
        <translation>同一时间只能进行一个配对。当前的配对结束后，请点它所在行的“连接”：你和对方的用户都要核对配对码。</translation>
    </message>
    <message>
        <source>Only one pairing runs at a time. Once the open one is done, have its user click “Connect” again: you and its user then both compare a code.</source>
        <translation>同一时间只能进行一个配对。当前的配对结束后，请让对方的用户再点一次“连接”：你和对方的用户都要核对配对码。</translation>
    </message>
    <message>
        <source>You declined one, so requests that come before %1 are turned away. To pair with a device now, click “Connect” in its row: you and its user then both compare a code.</source>
        <translation>你拒绝了一个配对请求，所以 %1 之前收到的请求都会被拒绝。要现在和某台设备配对，请点它所在行的“连接”：你和对方的用户都要核对配对码。</translation>
    </message>
    <message>
        <source>You declined one a short while ago, so requests that come now are turned away. To pair with a device now, click “Connect” in its row: you and its user then both compare a code.</source>
        <translation>你刚拒绝了一个配对请求，所以现在收到的请求会被拒绝。要现在和某台设备配对，请点它所在行的“连接”：你和对方的用户都要核对配对码。</translation>
    </message>
</context>
<context>
    <name>views::PeerInputView</name>
    <message>
        <source>Invert scroll direction</source>
        <translation>反转滚动方向</translation>
    </message>
    <message>
        <source>Pointer speed</source>
        <translation>指针速度</translation>
    </message>
    <message>
        <source>Scroll speed</source>
        <translation>滚动速度</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation>恢复默认</translation>
    </message>
    <message>
        <source>On %1</source>
        <translation>在 %1 上</translation>
    </message>
</context>
<context>
    <name>views::PermissionGuide</name>
    <message>
        <source>Welcome to Mavrole</source>
        <translation>欢迎使用 Mavrole</translation>
    </message>
    <message>
        <source>Before you start, please complete the settings below.</source>
        <translation>开始前，请完成下面几项设置。</translation>
    </message>
    <message>
        <source>Sharing the keyboard and mouse needs an X11 session: log out, choose an X11 (Xorg) session on the login screen and log in again. This page updates by itself.</source>
        <translation>键鼠共享需要 X11 会话：请注销，在登录界面选择 X11（Xorg）会话后再登录。这里会自动更新。</translation>
    </message>
    <message>
        <source>Input Access</source>
        <translation>辅助功能</translation>
    </message>
    <message>
        <source>Used to share the keyboard and mouse and to let other devices control this computer. Typed content is not stored.</source>
        <translation>用来共享键盘和鼠标，也让其他设备控制这台电脑。键入的内容不会被保存。</translation>
    </message>
    <message>
        <source>Share anonymous diagnostics data</source>
        <translation>共享匿名诊断数据</translation>
    </message>
    <message>
        <source>Help Improve Mavrole</source>
        <translation>帮助改进 Mavrole</translation>
    </message>
    <message>
        <source>Anonymously sends disconnect reasons and connection-quality statistics, without device information or input.</source>
        <translation>匿名发送断线原因和连接质量统计，不含设备信息或输入内容。</translation>
    </message>
    <message>
        <source>Allowed</source>
        <translation>已允许</translation>
    </message>
    <message>
        <source>Not allowed</source>
        <translation>未允许</translation>
    </message>
    <message>
        <source>Get Started</source>
        <translation>开始使用</translation>
    </message>
    <message>
        <source>Set Up Later</source>
        <translation>稍后设置</translation>
    </message>
    <message>
        <source>This build has no address for diagnostic data: nothing is ever sent.</source>
        <translation>这个版本没有设置诊断数据的接收地址，不会发送任何数据。</translation>
    </message>
    <message>
        <source>This X server lacks the %1 extension, which sharing the keyboard and mouse needs. Turn it on in the X server&apos;s configuration or command line, or use an X server that has it, then start Mavrole again.</source>
        <translation>这个 X 服务器缺少键鼠共享所需的 %1 扩展。请在 X 服务器的配置或命令行中启用它，或改用带有它的 X 服务器，然后重新启动 Mavrole。</translation>
    </message>
</context>
<context>
    <name>views::PointerPage</name>
    <message>
        <source>Edge switch delay</source>
        <translation>边缘切换延迟</translation>
    </message>
    <message>
        <source>No delay</source>
        <translation>无延迟</translation>
    </message>
    <message>
        <source>Short (150 ms)</source>
        <translation>短（150 毫秒）</translation>
    </message>
    <message>
        <source>Medium (300 ms)</source>
        <translation>中（300 毫秒）</translation>
    </message>
    <message>
        <source>Long (500 ms)</source>
        <translation>长（500 毫秒）</translation>
    </message>
    <message>
        <source>Protect screen corners</source>
        <translation>保护屏幕角落</translation>
    </message>
    <message>
        <source>No switching near the corners of the screen.</source>
        <translation>靠近屏幕角落时不切换。</translation>
    </message>
    <message>
        <source>Pause automatic switching in full screen</source>
        <translation>全屏时暂停自动切换</translation>
    </message>
    <message>
        <source>No switching while a game, video or presentation is full screen.</source>
        <translation>游戏、视频或演示全屏时不切换。</translation>
    </message>
    <message>
        <source>Hide the cursor after another device&apos;s pointer leaves</source>
        <translation>其他设备的指针离开后隐藏光标</translation>
    </message>
    <message>
        <source>It shows again when this computer&apos;s mouse or touchpad moves.</source>
        <translation>移动这台电脑的鼠标或触控板后重新显示。</translation>
    </message>
</context>
<context>
    <name>views::SettingsWindow</name>
    <message>
        <source>Mavrole Settings</source>
        <translation>Mavrole 设置</translation>
    </message>
    <message>
        <source>General</source>
        <translation>通用</translation>
    </message>
    <message>
        <source>Keyboard</source>
        <translation>键盘</translation>
    </message>
    <message>
        <source>Pointer</source>
        <translation>指针</translation>
    </message>
    <message>
        <source>Lock Screen</source>
        <translation>锁屏</translation>
    </message>
</context>
<context>
    <name>views::TransferCard</name>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>views::TransfersView</name>
    <message>
        <source>File Transfers</source>
        <translation>文件传输</translation>
    </message>
    <message>
        <source>File</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>Sending %1 to %2</source>
        <translation>正在发送 %1 到 %2</translation>
    </message>
    <message>
        <source>Sending %1 and others (%2 items) to %3</source>
        <translation>正在发送 %1 等 %2 项到 %3</translation>
    </message>
    <message>
        <source>Receiving %2 from %1</source>
        <translation>正在从 %1 接收 %2</translation>
    </message>
    <message>
        <source>Receiving %2 and others (%3 items) from %1</source>
        <translation>正在从 %1 接收 %2 等 %3 项</translation>
    </message>
    <message>
        <source>Done · %1</source>
        <translation>已完成 · %1</translation>
    </message>
</context>
<context>
    <name>views::TrayMenu</name>
    <message>
        <source>Open Main Window</source>
        <translation>打开主窗口</translation>
    </message>
    <message>
        <source>Share keyboard and mouse</source>
        <translation>共享键盘与鼠标</translation>
    </message>
    <message>
        <source>Sync clipboard and files</source>
        <translation>同步剪贴板与文件</translation>
    </message>
    <message>
        <source>Unlock this screen (Ctrl+Alt+Super+L)</source>
        <translation>解锁当前屏幕（Ctrl+Alt+Super+L）</translation>
    </message>
    <message>
        <source>Lock the pointer to this screen (Ctrl+Alt+Super+L)</source>
        <translation>锁定当前屏幕（Ctrl+Alt+Super+L）</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>未连接</translation>
    </message>
    <message>
        <source>Connected: %1</source>
        <translation>已连接：%1</translation>
    </message>
    <message>
        <source>Release control</source>
        <translation>释放控制</translation>
    </message>
    <message>
        <source>Automatic switching: %1</source>
        <translation>自动切换：%1</translation>
    </message>
    <message>
        <source>Choose the device&apos;s position to enable automatic switching</source>
        <translation>请选择设备位置以启用自动切换</translation>
    </message>
    <message>
        <source>Disconnect: %1</source>
        <translation>断开：%1</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>设置…</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>检查更新…</translation>
    </message>
    <message>
        <source>Quit Mavrole</source>
        <translation>退出 Mavrole</translation>
    </message>
    <message>
        <source>Not connected: the connection port is in use</source>
        <translation>未连接：连接端口已被占用</translation>
    </message>
</context>
</TS>
