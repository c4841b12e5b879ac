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
        <name>model::AppModel</name>
        <message>
            <source>设备位置已保存；授予辅助功能权限后即可从屏幕边缘切换</source>
            <translation>Device positions are saved; allow input access to switch from the screen edges</translation>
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
</TS>
